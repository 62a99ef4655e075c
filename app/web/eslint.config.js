// Lint rules of the front end: the language's recommended checks, typed, and React's rules of hooks.
import js from "@eslint/js";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";

export default tseslint.config(
  { ignores: ["dist/", "node_modules/"] },
  js.configs.recommended,
  tseslint.configs.recommended,
  reactHooks.configs.flat.recommended,
  {
    languageOptions: { globals: { ...globals.browser, ...globals.node } },
    rules: {
      // Unused names are the compiler's job (noUnusedLocals); a leading underscore marks a deliberate one.
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_", varsIgnorePattern: "^_" }],
      // A dependency left out on purpose is marked where it happens, with the reason.
      "react-hooks/exhaustive-deps": "error",
      // The compiler-readiness checks flag patterns this tree uses on purpose: a ref holding the latest
      // props or handler, written during render; state set from an effect that measures the page; a
      // callback that schedules itself. They stay off until the tree is moved to the React compiler.
      "react-hooks/refs": "off",
      "react-hooks/set-state-in-effect": "off",
      "react-hooks/immutability": "off",
      "react-hooks/purity": "off",
    },
  },
);
