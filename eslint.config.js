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
