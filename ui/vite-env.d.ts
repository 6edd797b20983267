/// <reference types="vite/client" />

interface ImportMetaEnv {
  /** Build-time override of the MultiViewer GraphQL endpoint. */
  readonly VITE_MV_GRAPHQL_URL?: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}
