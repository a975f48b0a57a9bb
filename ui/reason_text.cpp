/*
 * Maps the cause held in a Failure to a text from texts.h, decoded as UTF-8. One switch makes the
 * choice, and two cases need more than the cause: one checks the file's path, the other fills in
 * two sizes. Causes with no text of their own leave the switch and share the last return.
 */
#include "reason_text.h"

#include "snapshot.h"
#include "texts.h"
#include "virtual_store.h"

namespace {

QString Text(const char *text)
{
    return QString::fromUtf8(text);
}

} // namespace

// One case for each Cause, without a default: a Cause without its words fails the build.
QString Why(const quorvel::Failure &failure, const quorvel::NativePath *file)
{
    using quorvel::Cause;
    switch (failure.cause()) {
    case Cause::kAccess:
        return Text(texts::kReasonAccess);
    case Cause::kNoSpace:
        return Text(texts::kReasonNoSpace);
    case Cause::kTooBig:
        return Text(texts::kReasonTooBig);
    case Cause::kReadOnly:
        return Text(texts::kReasonReadOnly);
    case Cause::kIsFolder:
        return Text(texts::kReasonIsFolder);
    case Cause::kMissing:
        return Text(texts::kReasonMissing);
    case Cause::kBusy:
        return Text(texts::kReasonBusy);
    case Cause::kSharing:
        return Text(texts::kReasonSharing);
    case Cause::kExists:
        return Text(texts::kReasonExists);
    case Cause::kNameTooLong:
        return Text(texts::kReasonNameTooLong);
    case Cause::kNotYours:
        return Text(texts::kReasonNotYours);
    case Cause::kNotAFolder:
    case Cause::kHistoryBlocked:
        return Text(texts::kReasonNotAFolder);
    case Cause::kAdminOnly:
        // The pointer is tested before it is dereferenced, so a call without a file gets the plain
        // administrator text.
        return Text(file && quorvel::InProtectedFolder(*file) ? texts::kReasonAdminOnlyProtected
                                                               : texts::kReasonAdminOnly);
    case Cause::kTooLarge:
        // The failure's size fills the lower-numbered marker and the limit the higher one.
        return Text(texts::kReasonTooLarge)
            .arg(QString::number(failure.size()), QString::number(quorvel::kMaxImageSize));
    case Cause::kChanged:
        return Text(texts::kReasonChangedNow);
    case Cause::kRecordNotOurs:
        return Text(texts::kReasonRecordNotOurs);
    case Cause::kKeptCopy:
        return Text(texts::kReasonKeptCopy);
    case Cause::kReserved:
    case Cause::kHistoryLocked:
    case Cause::kOther:
        break;
    }
    // A value that matches no case ends here too, so a text is returned on every path.
    return Text(texts::kReasonOther);
}
