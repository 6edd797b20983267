/// <reference types="vite/client" />

/** Vantor's version, from the native build's project() line. */
declare const __APP_VERSION__: string;

interface ImportMetaEnv {
  /** Build-time override of the MultiViewer GraphQL endpoint. */
  readonly VITE_MV_GRAPHQL_URL?: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}
