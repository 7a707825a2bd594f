import { Component, type ReactNode } from "react";

interface Props {
  /** A change of this value (new list data) tries drawing again. */
  resetKey: unknown;
  children: ReactNode;
}

/** Shows "Error" in place of a list that fails to draw. */
export class ListBoundary extends Component<Props, { failed: boolean; resetKey: unknown }> {
  state = { failed: false, resetKey: this.props.resetKey };

  static getDerivedStateFromError() {
    return { failed: true };
  }

  static getDerivedStateFromProps(props: Props, state: { failed: boolean; resetKey: unknown }) {
    return props.resetKey === state.resetKey ? null : { failed: false, resetKey: props.resetKey };
  }

  componentDidCatch(error: unknown) {
    console.error(error);
  }

  render() {
    return this.state.failed ? <p className="text-center">Error</p> : this.props.children;
  }
}
