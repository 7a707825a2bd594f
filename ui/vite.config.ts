/// <reference types="vitest/config" />
import { fileURLToPath } from "node:url";
import { defineConfig, type Plugin, type ProxyOptions } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

const uiDir = fileURLToPath(new URL(".", import.meta.url));
const projectDir = fileURLToPath(new URL("..", import.meta.url));

/**
 * Vite's proxy of the page's commands to the devhost at `address`
 * (http://127.0.0.1:PORT, or the whole line the devhost prints; its token is not
 * used). It passes each call on with the caller's own credentials only: the page
 * sends the token it was opened with, and a caller without one is refused by the
 * devhost, as it would be there directly. Undefined without an address.
 */
export function devhostProxy(address: string | undefined): Record<string, ProxyOptions> | undefined {
  if (!address) return undefined;
  return {
    "/__ipc": {
      target: new URL(address).origin,
      changeOrigin: true,
      configure(proxy) {
        proxy.on("proxyReq", (request, incoming) => {
          // The devhost accepts only its own origin; vouch for this server's pages
          // only, so a foreign page's call is passed on with its origin and refused.
          const origin = incoming.headers.origin;
          if (!origin || origin === `http://${incoming.headers.host}`) request.removeHeader("origin");
          request.removeHeader("referer");
        });
      },
    },
  };
}

// The entry document is shaped for the window's first frame, on which the
// compositor sets itself up, slowly without a GPU (about 0.15 s): the sooner that
// frame comes, the sooner the first list can show (measured: about 0.1 s).
function entryDocumentForFirstFrame(): Plugin {
  return {
    name: "brimla-entry-document",
    apply: "build",
    enforce: "post",
    generateBundle(_options, bundle) {
      const page = bundle["index.html"];
      if (page?.type !== "asset" || typeof page.source !== "string") return;
      let html = page.source;
      // The stylesheet goes inside: fetched on its own, it holds the first frame back.
      for (const [file, sheet] of Object.entries(bundle)) {
        if (sheet.type !== "asset" || !file.endsWith(".css")) continue;
        const link = new RegExp(`<link rel="stylesheet"[^>]*href="/${file.replace(/[.]/g, "[.]")}"[^>]*>`);
        if (!link.test(html)) continue;
        const css = typeof sheet.source === "string" ? sheet.source : new TextDecoder().decode(sheet.source);
        html = html.replace(link, () => `<style>${css.replace(/<\/style/gi, "<\\/style")}</style>`);
        delete bundle[file];
      }
      // The entry script runs after the first frame, so that compiling and running
      // it overlaps the compositor's set-up instead of coming before it; it is not
      // preloaded either, which made a kept view's first frame later (measured:
      // about 3% with 1,000 quests). The frame is marked for whoever times the
      // start: a home view the host put in the document is painted in it.
      html = html.replace(/<script type="module" crossorigin src="([^"]+)"><\/script>/, (_tag, src: string) =>
        `<script type="module">requestAnimationFrame(() => { performance.mark("first-frame"); setTimeout(() => import(${JSON.stringify(src)})); });</script>`,
      );
      // The Latin face is fetched with the document, not once the script asks for
      // it; the other subsets only when the page shows one of their characters.
      const fonts = Object.keys(bundle).filter((file) => /montserrat-latin-wght-normal[^/]*\.woff2$/.test(file));
      html = html.replace(
        "</title>",
        () => "</title>" + fonts.map((file) => `<link rel="preload" href="/${file}" as="font" type="font/woff2" crossorigin>`).join(""),
      );
      page.source = html;
    },
  };
}

export default defineConfig({
  root: uiDir,
  base: "/",
  // Outside ui/, so test runs leave nothing in the folder the build watches.
  cacheDir: fileURLToPath(new URL("../node_modules/.vite", import.meta.url)),
  plugins: [react(), tailwindcss(), entryDocumentForFirstFrame()],
  build: {
    outDir: fileURLToPath(new URL("../build/ui-dist", import.meta.url)),
    emptyOutDir: true,
    // Every document is served from the host's table by path: no inlined data URLs.
    assetsInlineLimit: 0,
  },
  server: {
    host: "127.0.0.1",
    // `npm run dev` with BRIMLA_DEVHOST=http://127.0.0.1:PORT sends the page's commands to the devhost.
    proxy: devhostProxy(process.env.BRIMLA_DEVHOST),
    fs: { allow: [projectDir] },
  },
  test: {
    dir: projectDir,
    include: ["ui/**/*.test.{ts,tsx}", "client/**/*.test.ts"],
    environment: "happy-dom",
    restoreMocks: true,
    unstubGlobals: true,
  },
});
