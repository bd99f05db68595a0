// Apart from the key client, so that the engine's one result type can name it too.
/** The key service's error record. */
export type CloudError =
  | { readonly domain: "vessaCloud"; readonly kind: "network"; readonly detail: string }
  | { readonly domain: "vessaCloud"; readonly kind: "rateLimited"; readonly detail: string | null }
  | {
      readonly domain: "vessaCloud";
      readonly kind: "clientOutdated";
      readonly detail: string | null;
      readonly updateUrl: string | null;
    }
  | {
      readonly domain: "vessaCloud";
      readonly kind: "server";
      readonly code: string;
      readonly detail: string | null;
    };
