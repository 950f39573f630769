#pragma once

#include "tavri_common/gui/OptionalComp.h"

#include <thread>

namespace TR::GUI::MusiciansApp
{
/** The window's content: builds the main component for the endpoint the
    flag files choose, and builds it anew when the home button asks. */
class CompHolder : public juce::Component
{
public:
    CompHolder();
    ~CompHolder() override;

    /** Replaces the main component by a new one. Called from inside the old
        one's home button, which is deleted before this returns. */
    void recreate();

    void resized() override;

private:
    OptionalComp holder;
    std::thread leftovers; ///< removes what crashed runs left in the temporary folder; joined on close

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CompHolder)
};
} // namespace TR::GUI::MusiciansApp
