// The page interface of the Tavri host, as TypeScript declarations: the commands a page sends
// through the native function "query", their payloads and replies, the functions the host calls
// on `document`, the project and sources documents, and the part of JUCE's frontend helper a page
// uses to reach "query". docs/page-interface.md says what each one does; this file says what
// shape it has. The demo page (demo/web/js/) is type-checked against it.
//
// Use it from TypeScript by listing it in your tsconfig's "files" (or with
// `/// <reference path="tavri-page.d.ts" />`), from JavaScript with JSDoc types such as
// `/** @type {Tavri.Project} */`. It is a global script: it adds the namespace `Tavri`, the
// host's page functions to `Document`, `window.__JUCE__`, and a declaration of the helper module
// for any import path ending in "/juce/index.js".

declare namespace Tavri {
    // --- Project JSON ("exportData") --------------------------------------------------------

    /** Every position and length is a count of samples at the project's rate. Numbers are
     *  truncated to whole samples. */
    interface Project {
        project: ProjectHeader;
        /** Track id -> track. Tracks are rendered and exported in the alphabetical order of
         *  their ids. (The host reads an array too, as ids "0", "1", ...) */
        tracks: Record<string, Track>;
        /** Used only by a "takes" export, for the sources the host's cache lacks; every other
         *  command ignores it. Prefer "exportProject". */
        sources?: Sources;
    }

    interface ProjectHeader {
        /** The export folder's name and the start of every file name ("/" becomes "_"). */
        name: string;
        /** Hz, of every exported file; greater than 0. */
        sample_rate: number;
        /** Samples, of every exported mix and track; 0 or more. */
        length: number;
    }

    interface Track {
        /** Ends the names of takes. */
        name: string;
        /** Linear gain: 1 leaves the audio as it is. */
        volume: number;
        /** The track's position on the page, from 0; file names use it plus 1. */
        trackOrder: number;
        /** May be "". */
        musicianName: string;
        /** May be "". */
        instrument: string;
        regions: Region[];
    }

    interface Region {
        /** Id of the source (in the host's cache) that the region plays. */
        source: string;
        /** Where on the timeline the region starts. */
        start_time: number;
        /** 0 or less plays nothing. */
        length: number;
        /** Where in the source the region starts playing; negative: that much silence first. */
        offset: number;
        /** Not used by the host. */
        name: string;
    }

    // --- Sources JSON -----------------------------------------------------------------------

    /** Source id -> where the host fetches it. */
    type Sources = Record<string, SourceEntry>;

    interface SourceEntry {
        /** Absolute http(s) address of a WAV file (16-, 24- or 32-bit integer or float, the
         *  project's sample rate). An entry with no url, or an empty one, is skipped. Other
         *  members are ignored. */
        url: string;
    }

    // --- Commands ---------------------------------------------------------------------------

    /** What "prepareFile" can render. */
    type ExportKind = "mix" | "musicians" | "takes" | "track";

    /** Any JSON value: the host does not read the payload. */
    type IgnoredPayload = unknown;

    interface ExportProjectPayload {
        /** Missing or null: the cache is emptied. (The host reads an array too, as ids "0",
         *  "1", ...) */
        sources?: Sources | null;
    }

    interface PrepareFileCommon {
        exportData: Project;
        /** Required; the export is WAV whatever it says. */
        format: string;
    }

    /** "mix", "musicians" or "takes": the whole project. */
    interface PrepareProjectPayload extends PrepareFileCommon {
        type: "mix" | "musicians" | "takes";
        /** Not read. */
        id?: string;
    }

    /** One track, in full. */
    interface PrepareTrackPayload extends PrepareFileCommon {
        type: "track";
        /** The track's id: a key of `exportData.tracks`. */
        id: string;
    }

    type PrepareFilePayload = PrepareProjectPayload | PrepareTrackPayload;

    interface ExportFilePayload {
        /** The `type` of the prepared export to drag. "mix", "musicians" and "takes" find the
         *  latest export of that type; any other text finds the latest export filed under `id`
         *  (a track's, or a region's from "exportRegion"). */
        type: ExportKind | "region" | (string & {});
        /** Always required: the track or region id, else anything (the demo sends ""). */
        id: string;
    }

    interface ExportRegionPayload {
        /** The host cuts the first region of length > 0 of the track: send a track that holds
         *  only the region to export. */
        exportData: Project;
        /** The id under which the region's audio is in the cache. */
        regionId: string;
        trackId: string;
    }

    interface HostInfo {
        /** "Tavri" for this host. */
        vendor: string;
    }

    /** Each command's payload and what its promise resolves with when it ran. `null` means only
     *  that the command has ended: what came of an export is told by "onFilePrepared". */
    interface Commands {
        getHostInfo: { payload: IgnoredPayload; reply: HostInfo };
        /** Resolves at once; the chosen folder comes by "onDownloadDefaultPathSet". */
        browseFolder: { payload: IgnoredPayload; reply: null };
        /** Resolves once every source has been fetched or has failed. */
        exportProject: { payload: ExportProjectPayload | null; reply: null };
        /** Calls "onExportProgress" per file, then "onFilePrepared", then resolves. */
        prepareFile: { payload: PrepareFilePayload; reply: null };
        /** Call it on mouse-down: the drag needs a held button. */
        exportFile: { payload: ExportFilePayload; reply: null };
        /** Writes the region and starts its drag; "onFilePrepared" only when nothing was written. */
        exportRegion: { payload: ExportRegionPayload; reply: null };
    }

    type CommandName = keyof Commands;

    /** The one argument of "query". */
    interface Call<C extends CommandName = CommandName> {
        command: C;
        payload: Commands[C]["payload"];
    }

    /** The empty string: the command failed (a request that could not be read, an unknown
     *  command, a page the host does not serve, an error while working). */
    type Failed = "";

    /** A command's reply. The promise never rejects, and a message the host refused before
     *  reading it (over 1 MiB, nested over 64 levels) never resolves. */
    type Reply<C extends CommandName> = Commands[C]["reply"] | Failed;

    /** The native function "query", as JUCE's helper returns it. */
    type Query = <C extends CommandName>(call: Call<C>) => Promise<Reply<C>>;

    // --- Functions the page defines on `document` -------------------------------------------

    interface DownloadFolder {
        /** The download folder's full path. */
        path: string;
    }

    /** After each file a "prepareFile" has completely written. */
    interface ExportProgress {
        /** As in the request. */
        type: ExportKind;
        /** The track id for "track", otherwise "". */
        id: string;
        /** Files written so far by this export, from 1. */
        done: number;
        /** Files this export will write. */
        total: number;
        /** Full path of the file just written. */
        file: string;
    }

    interface FileReadyReport {
        /** A "prepareFile"'s type; "region" is only ever failed. */
        type: ExportKind;
        /** The track id for "track", otherwise "". */
        id: string;
        /** Every file of the export was completely written. */
        status: "ready";
    }

    interface FileFailedReport {
        type: ExportKind | "region";
        /** The track id for "track", the region id for "region", otherwise "". */
        id: string;
        /** Nothing or not all was written, and none of the export's files was kept. */
        status: "failed";
        /** Plain words for the user, naming the file or folder. */
        error: string;
    }

    /** The end of a "prepareFile"; from "exportRegion" only when it wrote nothing. Members
     *  may be added by later hosts. */
    type FilePrepared = FileReadyReport | FileFailedReport;

    /** Files the user dropped onto the page from another application (the engine leaves the
     *  drop event's dataTransfer.files empty). */
    interface FilesDropped {
        /** Where the drop landed, in CSS pixels from the view's top left (as clientX/clientY). */
        x: number;
        y: number;
        /** Real File objects: name, size, type by the extension, lastModified, and the bytes. */
        files: File[];
    }

    interface PageFunctions {
        /** After every finished load of a page from the endpoint's origin, and after each
         *  folder the user picks. Define it in a classic script: it may come before modules run. */
        onDownloadDefaultPathSet?: (folder: DownloadFolder) => void;
        onExportProgress?: (progress: ExportProgress) => void;
        onFilePrepared?: (report: FilePrepared) => void;
        /** After a drop of files from another application landed on the page. */
        onFilesDropped?: (drop: FilesDropped) => void;
    }

    // --- JUCE's object and frontend helper --------------------------------------------------

    /** What JUCE puts into the top frame as `window.__JUCE__` (and the helper's stand-in
     *  without a host, whose calls never answer). */
    interface JuceNativeObject {
        initialisationData?: {
            /** The native functions the host offers: ["query"]. */
            __juce__functions?: string[];
        };
        postMessage(message: string): void;
    }
}

interface Document extends Tavri.PageFunctions {}

interface Window {
    /** Missing in an ordinary browser until JUCE's helper puts a stand-in in its place. */
    __JUCE__: Tavri.JuceNativeObject;
}

/** JUCE's frontend helper (`juce_gui_extra/native/javascript/index.js` of the JUCE release the
 *  host was built with), served with the page. Only the function a page needs for Tavri. */
declare module "*/juce/index.js" {
    /** The native function of that name. Warns on the console when the host does not list it;
     *  its calls then never answer. */
    export function getNativeFunction(name: "query"): Tavri.Query;
    export function getNativeFunction(name: string): (...args: unknown[]) => Promise<unknown>;
}
