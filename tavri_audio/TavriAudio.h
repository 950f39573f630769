#pragma once

// Everything the export commands use from the audio engine, in one include.
#include "tavri_audio/export/PrepareExport.h"
#include "tavri_audio/fetch/ParseSources.h"
#include "tavri_audio/model/ParseProject.h"
#include "tavri_audio/naming/ExportResults.h"
#include "tavri_audio/naming/FileNames.h"
#include "tavri_audio/naming/SafeName.h"
#include "tavri_audio/preferences/Preferences.h"
#include "tavri_audio/render/DecodeCache.h"
#include "tavri_audio/render/RegionBuffer.h"
#include "tavri_audio/render/Renderer.h"
#include "tavri_audio/render/TrackMix.h"
#include "tavri_audio/wav/DefaultFormatManager.h"
#include "tavri_audio/wav/WavWriting.h"
