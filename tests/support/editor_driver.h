#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <QString>

class Form1;
class ScriptedDesktop;

/// Drives every action of the editor over one save file through the window's own handlers, and
/// checks after each that the image matches what the window shows, and at the end that the saved
/// file differs from the original only in the bytes of the fields that were edited. Used by the
/// malformed-file sweep and by the fuzz target.
class EditorDriver {
public:
    EditorDriver(Form1 &form, ScriptedDesktop &desktop, QString folder);

    /// A seed that depends on every byte of the file, so the file chooses the actions' values too.
    static std::uint64_t SeedOf(const std::vector<std::uint8_t> &file);

    /// Runs the actions over `file`; `seed` chooses the values typed and the cards picked. Returns
    /// an empty string, or what went wrong.
    std::string Run(const std::vector<std::uint8_t> &file, std::uint64_t seed);

private:
    std::uint64_t Next();
    void EditPlayer(int row);
    void CheckShown(const char *after);
    void CheckHand(const char *after, int rowsBefore, const std::vector<std::uint8_t> &imageBefore);
    void AllowAmount(std::int64_t at, int width);
    void AllowHand(std::int64_t base);
    /// The history folder beside the file.
    QString History() const;

    Form1 &form_;
    ScriptedDesktop &desktop_;
    QString path_;
    std::uint64_t state_ = 0;
    std::set<std::int64_t> allowed_; ///< offsets an edit may have changed
    std::string failure_;
};
