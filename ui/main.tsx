import "./style/app.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { QueryClientProvider } from "@tanstack/react-query";
import { RouterProvider } from "@tanstack/react-router";
import { createQueryClient } from "./data/queryClient";
import { startSyncWatch } from "./data/sync";
import { createAppRouter, readAhead } from "./shell/router";
import { startupUpdate } from "./update/updateFlow";

const mount = document.getElementById("app");
if (!mount) throw new Error("Wrapper div not found");

// The font is asked for now, while the first list is read, not once the first
// view is laid out: that view shows in its font at once, with no swap and no
// second layout. Should it fail, the fallback font stays.
document.fonts.load('1em "Montserrat Variable"').catch(() => {});

// Connectivity is sampled once per start, by the entry document: the update
// check it began goes on side by side with the first list, and the start-up
// gate follows this one flow.
const update = startupUpdate();
const queryClient = createQueryClient();
const router = createAppRouter(queryClient, undefined, update);
readAhead(router, queryClient);
// Once the first view is shown: the host's first sync waits for it, and synced
// quests are read again from then on.
const unsubscribe = router.subscribe("onResolved", () => {
  unsubscribe();
  startSyncWatch(queryClient).catch((error) => console.error(error));
});

createRoot(mount).render(
  <StrictMode>
    <QueryClientProvider client={queryClient}>
      <RouterProvider router={router} />
    </QueryClientProvider>
  </StrictMode>,
);
