#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// Tests run on the main thread, which is also JUCE's message thread; the
// initialiser's destructor deletes the DeletedAtShutdown singletons.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
