#pragma once
// The small objects scripts see besides the script object: the global members (an alert and named
// constants) and the disposition of one control.
#include "addon_model/disposition.h"
#include "addons/disp_dyn_impl.h"

class IScriptServices;

// A full stop is added unless the text ends in one of ";:.!?".
WString WithFullStop(WString text);

class CGlobalCodeObject : public addons::IDispDynImpl<CGlobalCodeObject> {
public:
    explicit CGlobalCodeObject(IScriptServices* services) : services_(services) {}
    static const std::vector<addons::DispEntry<CGlobalCodeObject>>& Table();
    std::vector<WString> GlobalNames() override;

private:
    addons::HResult Alert(addons::Args& args, addons::Variant& result);
    template <int Value>
    addons::HResult Constant(addons::Args&, addons::Variant& result) {
        result = addons::Variant::Int(Value);
        return plat::script::kOk;
    }

    IScriptServices* services_;
};

class CJScriptDisposition : public addons::IDispDynImpl<CJScriptDisposition> {
public:
    static const std::vector<addons::DispEntry<CJScriptDisposition>>& Table();

    // Values and unit flags (true: pixels, false: percent of the host area), as in the layout.
    int32_t values[4] = {};  // X, Y, Width, Height
    bool pixels[4] = {true, true, true, true};
    bool visible = true;

    // From and to an absolute layout and a hidden flag.
    void Load(const AbsoluteLayoutStructure& layout, bool hidden);
    void Store(AbsoluteLayoutStructure& layout, bool& hidden) const;

private:
    template <int Index>
    addons::HResult Get(addons::Args&, addons::Variant& result);
    template <int Index>
    addons::HResult Put(addons::Args& args, addons::Variant& result);
    addons::HResult GetVisible(addons::Args&, addons::Variant& result);
    addons::HResult PutVisible(addons::Args& args, addons::Variant& result);
};
