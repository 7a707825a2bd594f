// The hold-to-delete square under fake timers: 50 ticks of 20 ms make a delete.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { HoldToDeleteButton } from "./HoldToDeleteButton";

function setup() {
  const onDelete = vi.fn();
  const onCardKey = vi.fn();
  const view = render(
    <div onKeyDown={onCardKey} onKeyUp={onCardKey}>
      <HoldToDeleteButton onDelete={onDelete} />
    </div>,
  );
  const square = screen.getByRole("button", { name: "Hold to delete" });
  const wait = (ms: number) => act(() => vi.advanceTimersByTime(ms));
  return { onDelete, onCardKey, square, wait, view };
}

const progress = (square: HTMLElement) => Number(square.dataset.progress);

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("HoldToDeleteButton", () => {
  it("deletes once after one second held with the pointer, then is idle again", async () => {
    const { onDelete, square, wait } = setup();
    fireEvent.pointerDown(square, { button: 0 });
    await wait(980);
    expect(progress(square)).toBe(98);
    expect(square.style.backgroundImage).toContain("var(--color-red-800) 98%");
    expect(onDelete).not.toHaveBeenCalled();
    await wait(20);
    expect(onDelete).toHaveBeenCalledTimes(1);
    expect(progress(square)).toBe(0);
    expect(square.style.backgroundImage).toBe("");
    await wait(2000);
    expect(onDelete).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["released", (square: HTMLElement) => fireEvent.pointerUp(square)],
    ["left by the pointer", (square: HTMLElement) => fireEvent.pointerLeave(square)],
    ["cancelled", (square: HTMLElement) => fireEvent.pointerCancel(square)],
  ])("resets at once when %s after 0.9 s", async (_name, letGo) => {
    const { onDelete, square, wait } = setup();
    fireEvent.pointerDown(square, { button: 0 });
    await wait(900);
    expect(progress(square)).toBe(90);
    act(() => letGo(square));
    expect(progress(square)).toBe(0);
    expect(square.style.backgroundImage).toBe("");
    await wait(2000);
    expect(onDelete).not.toHaveBeenCalled();
  });

  it("ignores a secondary button", async () => {
    const { onDelete, square, wait } = setup();
    fireEvent.pointerDown(square, { button: 2 });
    await wait(1500);
    expect(onDelete).not.toHaveBeenCalled();
  });

  it("keeps rising through Enter's auto-repeat and keeps Enter from the card", async () => {
    const { onDelete, onCardKey, square, wait } = setup();
    fireEvent.keyDown(square, { key: "Enter" });
    // A keyboard repeating faster than the tick must not starve it.
    for (let t = 0; t < 980; t += 10) {
      await wait(10);
      fireEvent.keyDown(square, { key: "Enter", repeat: true });
    }
    expect(onDelete).not.toHaveBeenCalled();
    await wait(20);
    expect(onDelete).toHaveBeenCalledTimes(1);
    fireEvent.keyUp(square, { key: "Enter" });
    expect(onCardKey).not.toHaveBeenCalled();
  });

  it("restarts the tick without resetting on a new Enter press", async () => {
    const { onDelete, square, wait } = setup();
    fireEvent.keyDown(square, { key: "Enter" });
    await wait(510);
    fireEvent.keyDown(square, { key: "Enter" });
    expect(progress(square)).toBe(50);
    await wait(500);
    expect(onDelete).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["Enter comes up", (square: HTMLElement) => fireEvent.keyUp(square, { key: "Enter" })],
    ["focus leaves", (square: HTMLElement) => fireEvent.blur(square)],
  ])("cancels when %s after 0.9 s", async (_name, letGo) => {
    const { onDelete, square, wait } = setup();
    fireEvent.keyDown(square, { key: "Enter" });
    await wait(900);
    act(() => letGo(square));
    expect(progress(square)).toBe(0);
    await wait(2000);
    expect(onDelete).not.toHaveBeenCalled();
  });

  it("stops ticking when it goes away", async () => {
    const { onDelete, square, wait, view } = setup();
    fireEvent.pointerDown(square, { button: 0 });
    await wait(500);
    view.unmount();
    await wait(1000);
    expect(onDelete).not.toHaveBeenCalled();
    expect(vi.getTimerCount()).toBe(0);
  });

  it("tells assistive technology what it deletes, how to hold it and how far a hold has come", async () => {
    const onDelete = vi.fn();
    render(<HoldToDeleteButton onDelete={onDelete} questTitle="Buy milk" />);
    const square = screen.getAllByRole("button", { name: "Hold to delete" }).at(-1)!;
    const description = () => document.getElementById(square.getAttribute("aria-describedby")!)?.textContent;
    expect(description()).toBe("Buy milk: hold Enter for one second to delete");
    fireEvent.keyDown(square, { key: "Enter" });
    await act(() => vi.advanceTimersByTime(500));
    expect(description()).toBe("Buy milk: deleting, 50%");
    fireEvent.keyUp(square, { key: "Enter" });
    expect(description()).toBe("Buy milk: hold Enter for one second to delete");
    // A single press, as an assistive technology's action makes it, deletes nothing.
    fireEvent.click(square);
    await act(() => vi.advanceTimersByTime(2000));
    expect(onDelete).not.toHaveBeenCalled();
  });
});
