#include "failure.h"

namespace quorvel {

Cause CauseOf(Reason reason)
{
    switch (reason) {
#define QUORVEL_CASE(name)                                                                                            \
    case Reason::name:                                                                                                 \
        return Cause::name;
        QUORVEL_FILE_CAUSES(QUORVEL_CASE)
#undef QUORVEL_CASE
    }
    return Cause::kOther; // a value outside the enumeration, which no file call gives
}

Failure::Failure(Cause cause, Step step, const std::string &what, int nativeCode)
    : std::runtime_error(what), cause_(cause), step_(step), nativeCode_(nativeCode)
{
}

Failure::Failure(const FileError &error, Step step)
    : Failure(CauseOf(error.reason()), step, error.what(), error.nativeCode())
{
}

Failure Failure::TooLarge(std::int64_t size, Step step)
{
    Failure failure(Cause::kTooLarge, step,
                    "file of " + std::to_string(size) + " bytes is larger than a save file can be");
    // The constructors leave size_ at 0, so it is filled in here.
    failure.size_ = size;
    return failure;
}

Failure Failure::RecordNotOurs(const NativePath &record)
{
    Failure failure(Cause::kRecordNotOurs, Step::kHistory, "not the editor's history record: " + PathText(record));
    failure.name_ = record.filename();
    return failure;
}

Failure Failure::At(Step step) const
{
    // The copy keeps the cause, text, native code, size and name.
    Failure failure = *this;
    failure.step_ = step;
    return failure;
}

void RethrowAt(Step step)
{
    // The bare throw needs an exception in flight; without one the program ends in std::terminate.
    try {
        throw;
    } catch (const FileError &error) {
        throw Failure(error, step);
    } catch (const Failure &failure) {
        throw failure.At(step);
    }
}

} // namespace quorvel
