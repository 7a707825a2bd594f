// The create dialog's submit and close rules.
import { createRef } from "react";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { CreateQuestDialog, type CreateQuestDialogHandle } from "./CreateQuestDialog";

afterEach(cleanup);

function setup(onSubmit = vi.fn(() => Promise.resolve())) {
  const handle = createRef<CreateQuestDialogHandle>();
  const onClose = vi.fn();
  render(<CreateQuestDialog ref={handle} onSubmit={onSubmit} onClose={onClose} />);
  act(() => handle.current!.open());
  const field = screen.getByRole("textbox") as HTMLInputElement;
  const dialog = field.closest("dialog")!;
  const enter = async (text: string) => {
    fireEvent.change(field, { target: { value: text } });
    await act(async () => {
      fireEvent.submit(field.form!);
    });
  };
  return { handle, onSubmit, onClose, field, dialog, enter };
}

describe("CreateQuestDialog", () => {
  it("opens modal with the focus in the field", () => {
    const d = setup();
    expect(d.dialog.open).toBe(true);
    expect(document.activeElement).toBe(d.field);
  });

  it("refuses a blank title and hands over the text untrimmed, then clears it", async () => {
    const d = setup();
    await d.enter("   ");
    expect(d.onSubmit).not.toHaveBeenCalled();
    expect(d.field.value).toBe("   ");
    await d.enter("  Buy milk ");
    expect(d.onSubmit).toHaveBeenCalledExactlyOnceWith("  Buy milk ");
    expect(d.field.value).toBe("");
  });

  it("ignores Enter again while a submission is in flight", async () => {
    let finish = () => {};
    const d = setup(vi.fn(() => new Promise<void>((resolve) => (finish = resolve))));
    fireEvent.change(d.field, { target: { value: "Once" } });
    fireEvent.submit(d.field.form!);
    fireEvent.submit(d.field.form!);
    expect(d.onSubmit).toHaveBeenCalledTimes(1);
    expect(d.field.value).toBe("Once");
    await act(async () => finish());
    expect(d.field.value).toBe("");
  });

  it("asks its owner to close from X and the backdrop, not from clicks inside; the text stays", () => {
    const d = setup();
    fireEvent.change(d.field, { target: { value: "Draft" } });
    d.dialog.getBoundingClientRect = () => ({ left: 0, right: 800, top: 0, bottom: 200, x: 0, y: 0, width: 800, height: 200, toJSON: () => ({}) });
    fireEvent.click(screen.getByRole("heading", { name: "Create quest" }), { clientX: 400, clientY: 50 });
    fireEvent.click(d.dialog, { clientX: 400, clientY: 100 });
    expect(d.onClose).not.toHaveBeenCalled();
    fireEvent.click(d.dialog, { clientX: 400, clientY: 500 });
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(d.onClose).toHaveBeenCalledTimes(2);
    act(() => d.handle.current!.close());
    act(() => d.handle.current!.open());
    expect(d.field.value).toBe("Draft");
  });
});
