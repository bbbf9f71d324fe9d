/*
 * Keeps one draft id per account, renewed when the account changes or after clear().
 */
#include "app/cloud/export_draft.h"

#include "app/services/cloud_project.h"

QString ExportDraft::idFor(const std::optional<QString> &account) {
    if (account != owner) {
        owner = account;
        id.reset();
    }
    if (!id) id = CloudProject::newId();
    return *id;
}
