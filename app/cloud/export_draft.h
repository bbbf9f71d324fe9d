#pragma once

// A tool screen's one draft record id and the account it was made for: the
// id that the screen's work carries when it is saved for the first time, so
// that repeated first saves of the same work go to the same record.
#include <QString>

#include <optional>

class ExportDraft {
public:
    std::optional<QString> owner;  // the account the id belongs to
    std::optional<QString> id;     // the draft record id

    // The held id when it was made for `owner` (none is an owner of its own);
    // otherwise the old id is forgotten and a fresh CloudProject::newId made.
    QString idFor(const std::optional<QString> &account);

    // The screen's record became current (opened, saved, deleted, new work):
    // the next idFor makes a fresh id. The owner stays.
    void clear() { id.reset(); }
};
