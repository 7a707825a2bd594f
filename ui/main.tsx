import "./style/app.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { QueryClientProvider } from "@tanstack/react-query";
import { RouterProvider } from "@tanstack/react-router";
import { createQueryClient } from "./data/queryClient";
import { createAppRouter } from "./shell/router";

const mount = document.getElementById("app");
if (!mount) throw new Error("Wrapper div not found");

const queryClient = createQueryClient();
const router = createAppRouter(queryClient);

createRoot(mount).render(
  <StrictMode>
    <QueryClientProvider client={queryClient}>
      <RouterProvider router={router} />
    </QueryClientProvider>
  </StrictMode>,
);
