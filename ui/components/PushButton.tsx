import type { ComponentProps } from "react";

/** The dark push button of the bottom bars; `className` adds size and place. */
export function PushButton({ className = "", type = "button", ...props }: ComponentProps<"button">) {
  return (
    <button
      type={type}
      className={`inline-flex cursor-pointer items-center justify-center gap-2 rounded-xs bg-primary px-4 py-2 text-sm font-medium whitespace-nowrap text-primary-foreground transition-colors duration-150 ease-in-out hover:bg-primary/90 focus-visible:ring-2 focus-visible:ring-ring focus-visible:ring-offset-2 focus-visible:ring-offset-background focus-visible:outline-none disabled:pointer-events-none disabled:opacity-50 ${className}`}
      {...props}
    />
  );
}
