#pragma once

// Everything the export commands use from the audio engine, in one include.
#include "tavri_audio/export/ExportRequest.h"
#include "tavri_audio/export/RunExport.h"
#include "tavri_audio/fetch/ParseSources.h"
#include "tavri_audio/naming/ExportResults.h"
#include "tavri_audio/preferences/Preferences.h"
#include "tavri_audio/render/Renderer.h"
