/*
 * Registers the basic formats on construction and clears the singleton pointer when deleted.
 */
#include "tavri_audio/wav/DefaultFormatManager.h"

namespace TR::Audio
{
JUCE_IMPLEMENT_SINGLETON (DefaultFormatManager)

DefaultFormatManager::DefaultFormatManager()
{
    registerBasicFormats();
}

DefaultFormatManager::~DefaultFormatManager()
{
    clearSingletonInstance();
}
} // namespace TR::Audio
