/*
 * Maps effect opcode names to parsers bound to an SFZEffect field or controller map.
 * buildEffectOpcodeMap fills the table, effectOpcodeMap keeps the single lasting copy, and
 * findEffectParser looks names up in it. The load-time initialiser at the end builds the
 * modulation target and region tables before this one.
 */
#include "SFZEffectTable.h"

#include "SFZModTargets.h"
#include "SFZOpcodeTable.h"

namespace tessiv::Vexa {

namespace {

using E = SFZEffect;

// The lambda captures nothing, so it converts to the plain function pointer that addLevel takes;
// the field's type has to match exactly.
#define EFFECT_FIELD(path) [](E& e) { return &e.path; }

// A level with its five controller forms, all plain numbers.
void addLevel(EffectOpcodeMap& map, const std::string& name, const char* target, float* (*field)(E&),
              const char* mapTarget, SFZCCModMap* (*ccMap)(E&))
{
    // One call adds six names, for example gain, gain_cc&, gain_oncc&, gain_smoothcc&,
    // gain_stepcc& and gain_curvecc&. The first two controller forms both carry the depth.
    map[name] = std::make_unique<Parser<E, float>>("Parser<float>", target, field, 0, ValueRule::Real);
    struct Form {
        const char* tail;
        CCKind kind;
    };
    static const Form kForms[] = {{"_cc&", CCKind::Depth},
                                  {"_oncc&", CCKind::Depth},
                                  {"_smoothcc&", CCKind::Smooth},
                                  {"_stepcc&", CCKind::Step},
                                  {"_curvecc&", CCKind::Curve}};
    for (const Form& form : kForms)
        map[name + form.tail] =
            std::make_unique<CCMapParser<E>>(mapTarget, ccMap, 0, kNumberedCC, form.kind, &parsePlainValue);
}

} // namespace

EffectOpcodeMap buildEffectOpcodeMap()
{
    EffectOpcodeMap map;
    addLevel(map, "dry", "dry", EFFECT_FIELD(dry), "dryCC", EFFECT_FIELD(dryCC));
    addLevel(map, "wet", "wet", EFFECT_FIELD(wet), "wetCC", EFFECT_FIELD(wetCC));
    addLevel(map, "input", "input", EFFECT_FIELD(input), "inputCC", EFFECT_FIELD(inputCC));
    addLevel(map, "gain", "gain", EFFECT_FIELD(gain), "gainCC", EFFECT_FIELD(gainCC));
    addLevel(map, "return", "returnLevel", EFFECT_FIELD(returnLevel), "returnCC", EFFECT_FIELD(returnCC));
    map["param_offset"] = std::make_unique<Parser<E, int32_t>>("Parser<int32>", "param_offset",
                                                               EFFECT_FIELD(param_offset), 2, ValueRule::Integer32);
    map["type"] = std::make_unique<Parser<E, std::string>>("Parser<text>", "type", EFFECT_FIELD(type), 0,
                                                           ValueRule::SharedText);
    map["vendor_specific"] = std::make_unique<Parser<E, std::string>>(
        "Parser<text>", "vendor_specific", EFFECT_FIELD(vendor_specific), 2, ValueRule::SharedText);
    // Bound to the same field as vendor_specific, so the two opcodes share one value in an effect.
    map["impulse"] = std::make_unique<Parser<E, std::string>>("Parser<text>", "vendor_specific",
                                                              EFFECT_FIELD(vendor_specific), 0, ValueRule::SharedText);
    return map;
}

#undef EFFECT_FIELD

const EffectOpcodeMap& effectOpcodeMap()
{
    // A function-local static is built on the first call, so a lookup before the initialiser below
    // has run still finds a full table.
    static const EffectOpcodeMap map = buildEffectOpcodeMap();
    return map;
}

const EffectParser* findEffectParser(const std::string& name)
{
    const EffectOpcodeMap& map = effectOpcodeMap();
    const auto it = map.find(name);
    // The table keeps ownership; callers must not delete the parser.
    return it == map.end() ? nullptr : it->second.get();
}

namespace {
// Built at library load after the region table, in the order the parser's static data needs.
[[maybe_unused]] const bool g_effectTableBuilt = (modTargetMap(), regionOpcodeMap(), effectOpcodeMap(), true);
} // namespace

} // namespace tessiv::Vexa
