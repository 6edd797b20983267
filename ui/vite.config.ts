import { existsSync, readFileSync } from "node:fs";
import { readFile } from "node:fs/promises";
import { resolve } from "node:path";
import type { ServerResponse } from "node:http";
import react from "@vitejs/plugin-react";
import { defineConfig, type Plugin, type ProxyOptions } from "vite";

const root = import.meta.dirname;

// The version is written once, in the native build's project() line; the page shows
// the same one.
function projectVersion(): string {
  const cmake = readFileSync(resolve(root, "../CMakeLists.txt"), "utf8");
  const version = /\bproject\(\s*\w+\s+VERSION\s+([0-9][0-9.]*)/.exec(cmake)?.[1];
  if (version === undefined) throw new Error("no project(... VERSION x.y.z) in CMakeLists.txt");
  return version;
}

// In a plain browser the page talks to MultiViewer through its own origin, so the
// dev and preview servers forward this one path; inside the desktop host requests go
// through the host's fetch facility instead.
const mvProxy: Record<string, ProxyOptions> = {
  "/mv/api/graphql": {
    target: "http://127.0.0.1:10101",
    changeOrigin: true,
    rewrite: (path) => path.replace(/^\/mv/, ""),
  },
};

const pages = {
  index: resolve(root, "index.html"),
  session: resolve(root, "session.html"),
  settings: resolve(root, "settings.html"),
  404: resolve(root, "404.html"),
};

// The desktop host falls back to the home page for unknown routes; the preview
// server answers them with the 404 page like a static host would.
function notFoundPage(): Plugin {
  const send = (res: ServerResponse, html: string) => {
    res.statusCode = 404;
    res.setHeader("Content-Type", "text/html; charset=utf-8");
    res.end(html);
  };
  return {
    name: "vantor-not-found",
    configurePreviewServer(server) {
      return () => {
        const outDir = server.config.build.outDir;
        server.middlewares.use((req, res, next) => {
          if (req.method !== "GET" && req.method !== "HEAD") return next();
          // By now the page fallback has rewritten "/session" to "/session.html";
          // whatever still names no built file is unknown.
          const pathname = decodeURIComponent(new URL(req.url ?? "/", "http://x").pathname);
          if (existsSync(resolve(outDir, "." + pathname))) return next();
          readFile(resolve(outDir, "404.html"), "utf8").then(
            (html) => send(res, html),
            () => next(),
          );
        });
      };
    },
  };
}

export default defineConfig({
  root,
  // Relative asset URLs let the same build load from app://localhost/ and from any
  // static server.
  base: "./",
  appType: "mpa",
  define: { __APP_VERSION__: JSON.stringify(projectVersion()) },
  plugins: [react(), notFoundPage()],
  build: {
    outDir: resolve(root, "dist"),
    emptyOutDir: true,
    rolldownOptions: { input: pages },
  },
  server: { host: "127.0.0.1", proxy: mvProxy },
  preview: { host: "127.0.0.1", proxy: mvProxy },
});
