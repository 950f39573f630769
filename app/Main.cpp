#include "CompHolder.h"
#include "tavri_common/apps/App.h"
#include "tavri_common/gui/Window.h"

START_JUCE_APPLICATION (TR::Apps::Basic<TR::GUI::BasicWindow<TR::GUI::MusiciansApp::CompHolder>>)
