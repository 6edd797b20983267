import { availableParallelism } from "node:os";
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
      // Vitest's default, one worker fewer than the cores, leaves a two-core machine
      // half idle while that one worker builds page environments.
      maxWorkers: Math.max(2, availableParallelism() - 1),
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
