// The shared reader of outside JSON: nesting cap, parse, texts.
#include "app/services/json_fields.h"

#include <cstdint>

namespace {

void visit(const jsonfields::Json &value, int depth) {
    if (value.is_string()) (void)jsonfields::textOf(value.get_ref<const std::string &>());
    if (value.is_object()) {
        (void)jsonfields::int64At(value, "n");
        (void)jsonfields::textAt(value, "s");
    }
    if (value.is_structured() && depth < 200)
        for (const auto &child : value)
            visit(child, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        const jsonfields::Json doc = jsonfields::parseCapped(bytes, 16);
        visit(doc, 0);
        (void)doc.dump();  // what a depth the reader let through must survive
    } catch (const jsonfields::Unreadable &) {
    } catch (const nlohmann::json::exception &) {
        // dump() of a text that is no UTF-8 cannot occur: the parser refuses it
        __builtin_trap();
    }
    return 0;
}
