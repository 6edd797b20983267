// One lint configuration for every JavaScript and TypeScript project in the
// repository; each project's `npm run lint` finds it by walking up from its files.
import js from "@eslint/js";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";

export default tseslint.config(
  { ignores: ["**/dist/**", "**/node_modules/**", "build/**", "build-*/**"] },

  // The interface: type-aware rules, since most of its faults are about what a value
  // may be (a missing field from MultiViewer, a promise left floating).
  {
    files: ["ui/**/*.{ts,tsx}"],
    extends: [js.configs.recommended, ...tseslint.configs.recommendedTypeChecked],
    languageOptions: {
      ecmaVersion: 2023,
      globals: globals.browser,
      parserOptions: { projectService: true, tsconfigRootDir: import.meta.dirname },
    },
    plugins: { "react-hooks": reactHooks },
    rules: {
      ...reactHooks.configs.flat.recommended.rules,
      "@typescript-eslint/consistent-type-imports": "error",
      "@typescript-eslint/no-unused-vars": [
        "error",
        { argsIgnorePattern: "^_", varsIgnorePattern: "^_", ignoreRestSiblings: true },
      ],
    },
  },
  {
    files: ["ui/*.config.ts", "ui/**/*.test.{ts,tsx}", "ui/test/**"],
    languageOptions: { globals: { ...globals.browser, ...globals.node } },
    rules: {
      // The desktop host rejects with plain strings; fakes of it must do the same.
      "@typescript-eslint/prefer-promise-reject-errors": "off",
    },
  },

  // Boundaries of the interface. Shared code stays below the pages; the desktop host
  // is reached through one static module (a lazy import of it splits nothing, since
  // pages import it statically too); application code never depends on test helpers.
  {
    files: ["ui/**/*.{ts,tsx}"],
    ignores: ["ui/**/*.test.{ts,tsx}", "ui/test/**", "ui/lib/bridge.ts"],
    rules: {
      "no-restricted-syntax": [
        "error",
        {
          selector: "MemberExpression[property.name='__VANTOR_HOST__']",
          message: "Only lib/bridge.ts talks to the desktop host; use its functions.",
        },
        {
          selector: "ImportExpression[source.value=/(^|\\/)bridge$/]",
          message: "Import lib/bridge statically; the pages load it at start anyway.",
        },
      ],
    },
  },
  {
    files: ["ui/**/*.{ts,tsx}"],
    ignores: ["ui/**/*.test.{ts,tsx}", "ui/test/**", "ui/lib/**"],
    rules: {
      "no-restricted-imports": [
        "error",
        {
          patterns: [
            {
              regex: "(^|/)test/",
              message: "Application code must not depend on test helpers.",
            },
          ],
        },
      ],
    },
  },
  {
    files: ["ui/lib/**/*.{ts,tsx}"],
    rules: {
      "no-restricted-imports": [
        "error",
        {
          patterns: [
            {
              regex: "^(\\.\\./)+(session|home|settings)(/|$)",
              message: "lib/ is shared by every page and imports nothing from a page.",
            },
            {
              regex: "(^|/)test/",
              message: "Application code must not depend on test helpers.",
            },
          ],
        },
      ],
    },
  },
  {
    // Tests in lib/ may use the shared test helpers, never a page.
    files: ["ui/lib/**/*.test.{ts,tsx}"],
    rules: {
      "no-restricted-imports": [
        "error",
        {
          patterns: [
            {
              regex: "^(\\.\\./)+(session|home|settings)(/|$)",
              message: "lib/ is shared by every page and imports nothing from a page.",
            },
          ],
        },
      ],
    },
  },

  // The simulator runs in Node only.
  {
    files: ["tools/mv-sim/**/*.ts"],
    extends: [js.configs.recommended, ...tseslint.configs.recommended],
    languageOptions: { globals: globals.node },
    rules: {
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_" }],
      "@typescript-eslint/no-explicit-any": "error",
      eqeqeq: ["error", "always"],
    },
  },

  // Plain JavaScript: configuration files, benchmarks and browser tests. Their
  // callbacks passed to page.evaluate run in the page, hence the browser globals.
  {
    files: ["**/*.{js,mjs}"],
    extends: [js.configs.recommended],
    languageOptions: { globals: { ...globals.node } },
  },
  {
    files: ["bench/**/*.mjs", "tests/e2e/**/*.mjs"],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
    rules: {
      "no-unused-vars": ["error", { argsIgnorePattern: "^_", caughtErrors: "none" }],
      eqeqeq: ["error", "always"],
    },
  },
);
