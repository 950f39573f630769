#include "tavri_common/linux/WebEngineChild.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// Tests run on the main thread, which is also JUCE's message thread; the
// initialiser's destructor deletes the DeletedAtShutdown singletons.
int main (int argc, char** argv)
{
    // A test that shows a web view makes JUCE run this binary again as the
    // view's engine process.
    if (const auto engineExitCode = TR::Linux::runWebEngineChildIfAsked (argc, argv))
        return *engineExitCode;

    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
