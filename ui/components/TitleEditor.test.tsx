// The title editor's modes and commit rules.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { TitleEditor } from "./TitleEditor";

afterEach(cleanup);

function setup(title = "Wash car", onRename = vi.fn(() => Promise.resolve())) {
  const view = render(<TitleEditor title={title} onRename={onRename} />);
  const display = () => screen.getByRole("button", { name: title });
  const field = () => screen.queryByRole("textbox", { name: "Title" }) as HTMLInputElement | null;
  const type = (text: string) => fireEvent.change(field()!, { target: { value: text } });
  const keyUp = (key: string) => fireEvent.keyUp(field()!, { key });
  return { view, onRename, display, field, type, keyUp };
}

describe("TitleEditor", () => {
  it("opens on a pointer press or on Enter released, with the stored title and the focus in the field", () => {
    const a = setup();
    fireEvent.pointerDown(a.display(), { button: 0 });
    expect(a.field()?.value).toBe("Wash car");
    expect(document.activeElement).toBe(a.field());
    a.keyUp("Escape");
    expect(a.field()).toBeNull();
    expect(document.activeElement).toBe(a.display());

    const outer = vi.fn();
    document.addEventListener("keyup", outer);
    fireEvent.keyUp(a.display(), { key: "Enter" });
    document.removeEventListener("keyup", outer);
    expect(a.field()?.value).toBe("Wash car");
    expect(outer).not.toHaveBeenCalled();
  });

  it.each([
    ["unchanged", "Wash car"],
    ["blank", "   "],
  ])("sends nothing for an %s title and keeps the field open after Enter", (_name, text) => {
    const a = setup();
    fireEvent.pointerDown(a.display(), { button: 0 });
    a.type(text);
    a.keyUp("Enter");
    expect(a.onRename).not.toHaveBeenCalled();
    expect(a.field()?.value).toBe(text);
    // After a blank the pending title is the stored one again: leaving sends nothing.
    fireEvent.blur(a.field()!);
    expect(a.onRename).not.toHaveBeenCalled();
    expect(a.field()).toBeNull();
  });

  it("commits the title as typed on Enter, then closes and focuses the title", async () => {
    const a = setup();
    fireEvent.pointerDown(a.display(), { button: 0 });
    a.type(" Wash the car ");
    a.keyUp("Enter");
    expect(a.onRename).toHaveBeenCalledExactlyOnceWith(" Wash the car ");
    await act(() => Promise.resolve());
    expect(a.field()).toBeNull();
    expect(document.activeElement).toBe(a.display());
  });

  it("closes and focuses the title after a failed rename as well", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const a = setup("Wash car", vi.fn(() => Promise.reject(new Error("Failed to update quest"))));
    fireEvent.pointerDown(a.display(), { button: 0 });
    a.type("Other");
    a.keyUp("Enter");
    await act(() => Promise.resolve());
    expect(a.field()).toBeNull();
    expect(a.display().textContent).toBe("Wash car");
    expect(error).toHaveBeenCalled();
  });

  it("commits when the field loses focus and closes at once", () => {
    const a = setup();
    fireEvent.pointerDown(a.display(), { button: 0 });
    a.type("Car washed");
    fireEvent.blur(a.field()!);
    expect(a.onRename).toHaveBeenCalledExactlyOnceWith("Car washed");
    expect(a.field()).toBeNull();
  });

  it("follows a new stored title while editing", () => {
    const a = setup();
    fireEvent.pointerDown(a.display(), { button: 0 });
    a.view.rerender(<TitleEditor title="Fern" onRename={a.onRename} />);
    expect(a.field()?.value).toBe("Fern");
    a.keyUp("Enter");
    expect(a.onRename).not.toHaveBeenCalled();
  });

  it("sends a commit made while a rename is on its way after it, so the last text typed is stored", async () => {
    const answers: ((done: boolean) => void)[] = [];
    const onRename = vi.fn(() => new Promise<boolean>((resolve) => answers.push(resolve)));
    const a = setup("Wash car", onRename as unknown as Parameters<typeof setup>[1]);
    fireEvent.pointerDown(a.display(), { button: 0 });
    a.type("Wash the car");
    a.keyUp("Enter");
    a.type("Wash the red car");
    a.keyUp("Enter");
    a.type("Wash the red car now");
    fireEvent.blur(a.field()!);
    expect(onRename.mock.calls).toEqual([["Wash the car"]]);
    await act(async () => answers[0]!(true));
    expect(onRename.mock.calls).toEqual([["Wash the car"], ["Wash the red car now"]]);
    await act(async () => answers[1]!(true));
    expect(onRename).toHaveBeenCalledTimes(2);
  });

  it("offers the text of a failed rename again when the field next opens", async () => {
    // The view reports its own failures and resolves false.
    const a = setup("Wash car", vi.fn(() => Promise.resolve(false)) as unknown as Parameters<typeof setup>[1]);
    fireEvent.pointerDown(a.display(), { button: 0 });
    a.type("Wash the car");
    a.keyUp("Enter");
    await act(() => Promise.resolve());
    expect(a.field()).toBeNull();
    fireEvent.keyUp(a.display(), { key: "Enter" });
    expect(a.field()?.value).toBe("Wash the car");
    a.keyUp("Escape");
    fireEvent.keyUp(a.display(), { key: "Enter" });
    expect(a.field()?.value).toBe("Wash car");
  });
});
