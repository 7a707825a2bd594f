import type { QueryClient } from "@tanstack/react-query";
import {
  createRootRouteWithContext,
  createRoute,
  createRouter,
  type RouterHistory,
} from "@tanstack/react-router";
import { ensure, questQuery, questsQuery, subQuestsQuery } from "../data/queries";
import { today } from "../data/days";
import { syncStatusQuery } from "../data/sync";
import { startUpdateFlow, type StartupUpdate } from "../update/updateFlow";
import { HomeView } from "../views/home/HomeView";
import { QuestDetailView } from "../views/quest/QuestDetailView";
import { SyncView } from "../views/sync/SyncView";
import { AppShell } from "./AppShell";
import { homeSearchSchema } from "./homeSearch";
import { NotFound } from "./NotFound";
import { RouteErrorPanel } from "./RouteErrorPanel";

export interface RouterContext {
  queryClient: QueryClient;
  /** This start's update flow, which the start-up gate follows. */
  update: StartupUpdate;
}

export const RootRoute = createRootRouteWithContext<RouterContext>()({
  component: AppShell,
  notFoundComponent: NotFound,
});

export const IndexRoute = createRoute({
  getParentRoute: () => RootRoute,
  path: "/",
  validateSearch: homeSearchSchema,
  loaderDeps: ({ search }) => ({ filter: search.filter, date: search.date }),
  loader: ({ context, deps }) => ensure(context.queryClient, questsQuery(deps.date ?? today(), deps.filter)),
  // Part of the first script: a view loaded on demand costs the first paint a second fetch.
  component: HomeView,
});

export const QuestsQuestIdRoute = createRoute({
  getParentRoute: () => RootRoute,
  path: "/quests/$questId",
  loader: async ({ context, params }) => {
    await ensure(context.queryClient, questQuery(params.questId));
    await ensure(context.queryClient, subQuestsQuery(params.questId));
  },
  component: QuestDetailView,
});

export const SyncRoute = createRoute({
  getParentRoute: () => RootRoute,
  path: "/sync",
  loader: ({ context }) => ensure(context.queryClient, syncStatusQuery()),
  component: SyncView,
});

export const routeTree = RootRoute.addChildren([IndexRoute, QuestsQuestIdRoute, SyncRoute]);

/**
 * The router of one start of the interface, over the given query cache (browser
 * history by default) and this start's update flow (by default one decided by
 * the connectivity at this moment).
 */
export function createAppRouter(
  queryClient: QueryClient,
  history?: RouterHistory,
  update: StartupUpdate = startUpdateFlow(navigator.onLine),
) {
  const router = createRouter({
    routeTree,
    history,
    context: { queryClient, update },
    // Switched on once the first view is shown (below).
    defaultViewTransition: false,
    // A route's loaded state goes when the route is left; while it stays shown
    // with the same inputs its loader does not run again. Freshness of the data
    // itself is the query cache's business.
    defaultGcTime: 0,
    defaultStaleTime: Infinity,
    defaultPreloadStaleTime: Infinity,
    // The previous view stays, without any waiting indicator, until the loader is done.
    defaultPendingMs: Infinity,
    defaultErrorComponent: RouteErrorPanel,
    defaultNotFoundComponent: NotFound,
  });
  // The first view only appears: nothing moves, and picturing it would delay its
  // first paint. Every later switch of view is animated.
  const unsubscribe = router.subscribe("onResolved", () => {
    unsubscribe();
    router.update({ ...router.options, defaultViewTransition: true });
  });
  return router;
}

/**
 * Starts the reads of the home view when the interface opens on it, before
 * React has set up: its loader then joins them instead of starting them.
 */
export function readAhead(router: ReturnType<typeof createAppRouter>, queryClient: QueryClient) {
  const { pathname, search } = router.state.location;
  if (pathname !== "/") return;
  const parsed = homeSearchSchema.safeParse(search);
  if (!parsed.success) return;
  const { filter, date } = parsed.data;
  // A failure is the loader's to report, when it joins this read.
  ensure(queryClient, questsQuery(date ?? today(), filter)).catch(() => {});
}

declare module "@tanstack/react-router" {
  interface Register {
    router: ReturnType<typeof createAppRouter>;
  }
}
