// The window's layout table against the control models the decks bind:
// every placed control exists, as the kind the layout draws.

#include "player/controls/controltable.h"
#include "player/view/layout.h"

#include <gtest/gtest.h>

#include <string>

namespace vl {
namespace {

using view::Kind;

// Maps each layout kind to the model class its control must have, using dynamic_cast, which gives
// null for any other class. Several kinds share one class: Label, ScrollText and Folder all need a
// ui::Label, both slider kinds a ui::Slider, and Meter and Progress a ui::ProgressBar.
bool sameKind(Kind kind, const ui::Control& c)
{
    switch (kind) {
    case Kind::Button:
        return dynamic_cast<const ui::Button*>(&c) != nullptr;
    case Kind::Label:
    case Kind::ScrollText:
    case Kind::Folder:
        return dynamic_cast<const ui::Label*>(&c) != nullptr;
    case Kind::Lamp:
        return dynamic_cast<const ui::Lamp*>(&c) != nullptr;
    case Kind::HSlider:
    case Kind::VSlider:
        return dynamic_cast<const ui::Slider*>(&c) != nullptr;
    case Kind::Meter:
    case Kind::Progress:
        return dynamic_cast<const ui::ProgressBar*>(&c) != nullptr;
    case Kind::List:
        return dynamic_cast<const ui::ListBox*>(&c) != nullptr;
    case Kind::Panel:
        return dynamic_cast<const ui::Panel*>(&c) != nullptr;
    case Kind::Combo:
        return dynamic_cast<const ui::ComboBox*>(&c) != nullptr;
    case Kind::Edit:
        return dynamic_cast<const ui::Edit*>(&c) != nullptr;
    }
    // Reached only for a kind outside the listed cases, which never counts as a match.
    return false;
}

TEST(Layout, EveryPlacedControlIsAModelOfTheKindDrawn)
{
    const ui::Controls controls = MakeMainControls();
    for (const view::Place& p : view::MainLayout()) {
        SCOPED_TRACE(p.name);
        const ui::Control* c = controls.find(p.name);
        // ASSERT rather than EXPECT: it stops the test before *c is used on a null pointer.
        ASSERT_NE(c, nullptr) << "placed but not modelled";
        EXPECT_TRUE(sameKind(p.kind, *c)) << "drawn as another kind than its model";
        if (p.parent) {
            // A parent name that finds nothing fails here too, because dynamic_cast of a null
            // pointer yields null.
            EXPECT_NE(dynamic_cast<const ui::Panel*>(controls.find(p.parent)), nullptr);
        }
    }
}

TEST(Layout, AMissingOrMistypedNameFailsWithTheName)
{
    const ui::Controls controls = MakeMainControls();
    EXPECT_NO_THROW(controls.button("LMDSpeedButton30"));
    try {
        // An unknown name must throw ControlMissing, and its message must carry the name that was
        // asked for.
        controls.button("LMDSpeedButton300");
        FAIL() << "no error for a missing name";
    } catch (const ui::ControlMissing& e) {
        EXPECT_NE(std::string(e.what()).find("LMDSpeedButton300"), std::string::npos);
    }
    try {
        // The name exists but belongs to a button, so asking for a slider must throw the same
        // error.
        controls.slider("LMDSpeedButton30");
        FAIL() << "no error for a control of another kind";
    } catch (const ui::ControlMissing& e) {
        EXPECT_NE(std::string(e.what()).find("LMDSpeedButton30"), std::string::npos);
    }
}

} // namespace
} // namespace vl
