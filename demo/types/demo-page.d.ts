// The demo page's own types: its state (kept by js/hooks.js, drawn by js/app.js) and what
// hooks.js shares as window.TavriDemo. The host's interface is in docs/tavri-page.d.ts.

declare namespace TavriDemo {
    interface ExportEntry {
        /** The export's type as the host reported it or the page asked for it. */
        type: string;
        id: string;
        status: "waiting" | "working" | "ready" | "failed";
        error: string;
        /** File names, without their folders. */
        files: string[];
        done: number;
        total: number;
        file: string;
        /** The button's title, once the page asked for this export itself. */
        label?: string;
    }

    interface PendingCall {
        id: number;
        command: Tavri.CommandName;
        since: string;
    }

    interface LogLine {
        time: string;
        level: "info" | "warning" | "error";
        text: string;
    }

    interface State {
        bridge: "starting" | "connected" | "absent";
        nativeObject: boolean;
        bridgeNote: string;
        hostInfo: Tavri.HostInfo | null;
        downloadPath: string | null;
        project: { name: string; tracks: string[]; regions: string[] } | null;
        cache: "empty" | "filling" | "filled" | "failed";
        /** "type:id" -> entry. */
        exports: Record<string, ExportEntry>;
        pending: PendingCall[];
        autorun: { steps: string[]; done: number; finished: boolean } | null;
        calls: Record<keyof Tavri.PageFunctions, number>;
        log: LogLine[];
    }

    interface Api {
        state: State;
        log(level: LogLine["level"], text: string): void;
        changed(): void;
        exportEntry(type: string, id?: string | null): ExportEntry;
        exportKey(type: string, id?: string | null): string;
        baseName(path: string): string;
        onChange(listener: (state: State) => void): void;
    }

    /** The page's elements by id; the buttons it enables and disables are buttons. */
    interface Lookup {
        (id: "export-track" | "export-region"): HTMLButtonElement;
        (id: string): HTMLElement;
    }
}

interface Window {
    TavriDemo: TavriDemo.Api;
}
