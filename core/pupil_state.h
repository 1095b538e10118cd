#pragma once
// The pupil chosen last, kept between runs in a small state file beside the settings (the
// settings file itself is the user's and is never rewritten by the program).
#include <QList>
#include <QString>

#include "core/settings.h"

namespace px {

// poldix_user.state in the folder of the settings file (beside the executable when the
// settings were not read from a file).
QString pupil_state_path(const Settings& s);

// The account stored in the state file; empty when the file is missing, unreadable, too
// large or holds no such entry. Nothing in it is trusted beyond being text.
QString read_last_pupil(const QString& path);

// Stores the account, replacing the file whole (written aside, then renamed), so that an
// interrupted write leaves the former file. Gives an error text naming the file, or an empty
// text when stored.
QString write_last_pupil(const QString& path, const QString& account);

// The account to show first: the remembered one when it is a good entry of the list,
// otherwise the first good entry; empty when the list has none.
QString first_pupil(const QList<AccountEntry>& accounts, const QString& remembered);

}   // namespace px
