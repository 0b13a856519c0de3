// Step two: online services. The DJ's own Spotify app credentials (with a
// test against Spotify before saving) and the Apple Music tick.
import { h, fill } from "../dom.js";
import { post, ApiError } from "../api.js";
import { notice, showError, busy } from "../ui.js";
import { button, textField, checkbox } from "./widgets.js";
import { credentialShapeProblem, plainSpotifyFailure } from "./spotify_help.js";

export function servicesStep(ctx) {
  const { state } = ctx;
  const stored = state.config.spotify || {};
  const storedId = typeof stored.client_id === "string" ? stored.client_id : "";
  const secretStored = Boolean(stored.client_secret_set);

  const clientId = textField({ label: "Spotify Client ID", value: storedId, placeholder: "32 letters and digits" });
  const clientSecret = textField({
    label: "Spotify Client Secret",
    type: "password",
    hint: secretStored ? "A secret is saved. Leave this empty to keep it." : "From your app's page in Spotify's developer dashboard.",
  });
  const testResult = h("div", { class: "test-result", "aria-live": "polite" });

  // A value that cannot be a Spotify credential is flagged under its field as
  // soon as the DJ leaves it, and again on Next, before anything is saved.
  function shapeFlag(field, what) {
    const flag = h("p", { class: "field-flag", role: "status", hidden: true });
    field.node.append(flag);
    const check = () => {
      const problem = credentialShapeProblem(field.input.value, what);
      flag.textContent = problem;
      flag.hidden = !problem;
      field.input.setAttribute("aria-invalid", problem ? "true" : "false");
      return problem;
    };
    field.input.addEventListener("change", check);
    field.input.addEventListener("input", () => { if (!flag.hidden) check(); });
    return check;
  }
  const checkId = shapeFlag(clientId, "Client ID");
  const checkSecret = shapeFlag(clientSecret, "Client Secret");
  const appleMusic = checkbox("I want to use Apple Music links", {
    checked: Boolean(state.config.apple_music_ready),
    hint: "This release does not read Apple Music links yet; ticking this records that you want them.",
  });

  // With a saved secret, an untouched client id and an empty secret field mean
  // "keep what is stored": nothing is sent for Spotify.
  function spotifyBody() {
    const id = clientId.input.value.trim();
    const secret = clientSecret.input.value.trim();
    if (secretStored && !secret && id === storedId) return undefined;
    return { client_id: id, client_secret: secret };
  }

  async function testConnection(event) {
    fill(testResult);
    try {
      await busy(event.currentTarget, () => post("/api/setup/test-spotify", {
        client_id: clientId.input.value.trim(), client_secret: clientSecret.input.value.trim(),
      }), "Testing…");
      fill(testResult, notice("ok", "Spotify accepted these credentials."));
    } catch (err) {
      if (!(err instanceof ApiError) || err.code === "offline") return showError(testResult, err);
      // Plain words first; Spotify's own text for whoever helps the DJ.
      const box = notice("error", [
        h("p", { class: "test-plain", text: plainSpotifyFailure(err.message) }),
        h("details", { class: "test-detail" }, h("summary", { text: "What Spotify answered" }),
          h("p", { class: "mono wrap-anywhere", text: err.message })),
      ]);
      box.dataset.code = err.code || "";
      fill(testResult, box);
    }
  }

  return {
    title: "Online services",
    intro: "With your own Spotify app credentials Velmora can read shared Spotify playlists. You can add them later in Settings.",
    body: [
      h("section", { class: "setup-section", "aria-labelledby": "spotify-head" },
        h("h2", { id: "spotify-head", text: "Spotify" }),
        h("div", { class: "field-pair" }, clientId.node, clientSecret.node),
        h("div", { class: "row" }, button("Test connection", testConnection, { "data-action": "test-spotify" })),
        testResult),
      h("section", { class: "setup-section", "aria-labelledby": "apple-head" },
        h("h2", { id: "apple-head", text: "Apple Music" }), appleMusic.node),
    ],
    next: {
      label: "Next",
      run: () => {
        const body = spotifyBody();
        if (body) {
          const problem = checkId() || checkSecret();
          if (problem) throw new ApiError(problem, { code: "credential_shape" });
        }
        return post("/api/setup/save-services", { spotify: body, apple_music: appleMusic.input.checked });
      },
    },
    skip: { label: "Skip this step", run: () => post("/api/setup/save-services", { skipped: true }) },
  };
}
