import { defineConfig, mergeConfig } from "vitest/config";
import viteConfig from "./vite.config.ts";

// Building a DOM for every file costs more than most tests take, so only component
// tests (.test.tsx) get one; a .ts test that needs a page says so in its first line
// with `// @vitest-environment happy-dom`.
export default mergeConfig(
  viteConfig,
  defineConfig({
    test: {
      setupFiles: ["./test/setup.ts"],
      exclude: ["node_modules/**", "dist/**"],
      restoreMocks: true,
      unstubGlobals: true,
      projects: [
        {
          extends: true,
          test: { name: "dom", environment: "happy-dom", include: ["**/*.test.tsx"] },
        },
        {
          extends: true,
          test: { name: "node", environment: "node", include: ["**/*.test.ts"] },
        },
      ],
    },
  }),
);
