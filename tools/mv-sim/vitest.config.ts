import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    include: ['test/**/*.test.ts'],
    testTimeout: 20000,
    hookTimeout: 30000,
    // Two cores are shared with native and UI builds; keep the fan-out small.
    pool: 'forks',
    maxWorkers: 2,
  },
});
