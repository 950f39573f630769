#pragma once

#include <juce_core/juce_core.h>

#include <stdexcept>

namespace TR::Audio
{
/** Ends an export: the message says in plain words what went wrong, naming
    the file or folder, and what the user can do about it. */
struct ExportFailure : std::runtime_error
{
    explicit ExportFailure (const juce::String& message) : std::runtime_error (message.toStdString()) {}
};

/** The cause of a failed file operation in plain words, with what the user
    can do about it when there is something ("the disk is full. Free some space..."). */
juce::String describeFileError (int error);
} // namespace TR::Audio
