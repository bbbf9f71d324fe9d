// The cloud service's answers: the object reader, project records, pages,
// user records, and the saved session text.
#include "app/services/cloud_error.h"
#include "app/services/cloud_project.h"
#include "app/services/cloud_projects.h"
#include "app/services/saved_session.h"

#include <cstdint>

// Gives the same bytes to two readers in turn, first as a JSON answer of the service and then as a
// saved session text. CloudFormatError is the expected refusal of bad input; another exception
// type leaves the function and stops the fuzzer. Projects and sessions that can be read are also
// written out and read once more.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        const CloudProjects::Json doc = CloudProjects::parseObject(bytes);
        if (const auto projects = doc.find("projects"); projects != doc.end() && projects->is_array()) {
            for (const auto &entry : *projects) {
                // Caught for each entry, so one bad project does not keep the later ones from
                // being read.
                try {
                    const CloudProject project = CloudProject::fromJson(entry);
                    (void)CloudProject::fromJson(project.toJson());
                } catch (const CloudFormatError &) {
                }
            }
        }
        if (const auto user = doc.find("user"); user != doc.end()) {
            try {
                CloudProjects::checkUser(*user);
            } catch (const CloudFormatError &) {
            }
        }
    } catch (const CloudFormatError &) {
    }
    // Has its own try block, because most session texts would otherwise be skipped once
    // parseObject() refuses them.
    try {
        const SessionRecord session = SessionRecord::fromText(QString::fromUtf8(bytes));
        (void)SessionRecord::fromText(session.toText());
    } catch (const CloudFormatError &) {
    }
    return 0;
}
