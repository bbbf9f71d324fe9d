/*
 * Builds the catalog document that the form tests load from the fake service. Its parts refer to
 * each other by id: models name a type and a brand, options name a brand, and the defaults and
 * price lists name the sku of a variant. An id changed in one place therefore has to change in the
 * others. Each call builds a new document, so a test may alter its copy without touching
 * another's.
 */
#include "quote_screen/quote_harness.h"

namespace quotetest {

namespace {

// The spec depends on the kind of product: a size for modules and cabinets, a border for
// structures, and an empty object where there is nothing to measure.
Json variant(const char *sku, const char *name, Json spec) {
    return {{"sku", sku}, {"name", name}, {"spec", std::move(spec)}};
}

// The measures are JSON strings, which keeps spellings such as "160.0" apart from "160".
Json size(const char *width, const char *height) { return {{"widthMm", width}, {"heightMm", height}}; }

}  // namespace

Json formCatalog() {
    Json document = Json::object();
    document["catalogVersion"] = "form-1";
    document["releaseVersion"] = "r-1";
    document["types"] = Json::array({{{"id", "indoor"}, {"name", "室内"}}, {{"id", "outdoor"}, {"name", "户外"}}});
    // No model or option refers to brand-unused, so it is the case of a brand with nothing to
    // offer.
    document["brands"] = Json::array({{{"id", "brand-a"}, {"name", "甲"}},
                                      {{"id", "brand-b"}, {"name", "乙"}},
                                      {{"id", "brand-power"}, {"name", "电源厂"}},
                                      {{"id", "brand-control"}, {"name", "控制厂"}},
                                      {{"id", "brand-unused"}, {"name", "无产品"}}});
    // A-UP is taller than wide and writes its width as "160.0", so its size has to be compared as
    // a number and not as text.
    document["models"] = Json::array({
        {{"id", "model-a"},
         {"typeId", "indoor"},
         {"brandId", "brand-a"},
         {"name", "甲系列"},
         {"model", "A2"},
         {"variants", Json::array({variant("A-320", "A 320×160", size("320", "160")),
                                   variant("A-UP", "A 160×320", size("160.0", "320"))})}},
        {{"id", "model-b"},
         {"typeId", "indoor"},
         {"brandId", "brand-b"},
         {"name", "乙系列"},
         {"model", "B2"},
         {"variants", Json::array({variant("B-320", "B 320×160", size("320", "160"))})}},
        {{"id", "model-out"},
         {"typeId", "outdoor"},
         {"brandId", "brand-a"},
         {"name", "户外系列"},
         {"model", "O5"},
         {"variants", Json::array({variant("O-250", "O 250", size("250", "250"))})}},
    });
    // The borders come once as a number and once as text with a decimal, and the distribution
    // option has no variants at all.
    document["options"] = Json::array({
        {{"id", "psu"},
         {"kind", "power"},
         {"brandId", "brand-power"},
         {"name", "电源"},
         {"variants", Json::array({variant("PSU-1", "200W", Json::object())})}},
        {{"id", "rcv"},
         {"kind", "receiver"},
         {"brandId", "brand-control"},
         {"name", "接收卡"},
         {"variants", Json::array({variant("RCV-1", "A8", Json::object())})}},
        {{"id", "steel"},
         {"kind", "structure"},
         {"brandId", "brand-a"},
         {"name", "钢结构"},
         {"variants", Json::array({variant("STR-40", "40 边框", {{"borderMm", 40}}),
                                   variant("STR-55", "55 边框", {{"borderMm", "55.5"}})})}},
        {{"id", "box"},
         {"kind", "cabinet"},
         {"brandId", "brand-a"},
         {"name", "箱体"},
         {"variants", Json::array({variant("CAB-1", "500×500", size("500", "500"))})}},
        {{"id", "dist"},
         {"kind", "distribution"},
         {"brandId", "brand-a"},
         {"name", "配电柜"},
         {"variants", Json::array()}},
    });
    // The default module belongs to the second indoor model, so a form that simply took the first
    // one would show A and not B.
    document["defaults"] = {{"typeId", "indoor"},
                            {"skus", {{"module", "B-320"}}},
                            {"controlMode", "sync"},
                            {"loadTier", 8},
                            {"taxBps", 650},
                            {"accessories", Json::array({{{"kind", "magnet"}, {"enabled", true}},
                                                         {{"kind", "network"}, {"enabled", true}},
                                                         {{"kind", "power220v"}, {"enabled", false}}})}};
    // The two price lists differ in both visibility and amount, 100 against 90 for the same sku,
    // so a result tells which one was used. The other skus have no price in either.
    document["calculation"] = {{"schema", 1},
                               {"publicPricing", {{"visible", false}, {"prices", {{"B-320", 100}}}}},
                               {"accountPricing", {{"visible", true}, {"prices", {{"B-320", 90}}}}}};
    return document;
}

}  // namespace quotetest
