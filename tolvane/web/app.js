// The Tolvane page: drives, their files, images, printer, link and log, kept fresh by
// polling the JSON API. Every change goes through the API with the page's
// token; the server checks it together with the Origin.
"use strict";

const token = document.querySelector('meta[name="tolvane-token"]').content;
const MAX_IMAGE_BYTES = 32 * 1024 * 1024;
const DRIVE_TITLES = { D1: "Disk drive 1", D2: "Disk drive 2", D3: "Disk drive 3", D4: "Disk drive 4", TAPE: "Data pack" };

const state = { drives: [], images: [], shown: {} };

function $(sel) { return document.querySelector(sel); }

function el(tag, attrs, ...children) {
  const node = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs || {})) {
    if (v === undefined || v === null || v === false) continue;
    if (k === "class") node.className = v;
    else if (k === "text") node.textContent = v;
    else if (k.startsWith("on")) node.addEventListener(k.slice(2), v);
    else node.setAttribute(k, v === true ? "" : v);
  }
  for (const c of children) if (c !== null && c !== undefined) node.append(c);
  return node;
}

async function api(method, path, body, rawBody) {
  const headers = { "X-Tolvane-Token": token };
  let payload;
  if (rawBody !== undefined) {
    headers["Content-Type"] = "application/octet-stream";
    payload = rawBody;
  } else if (body !== undefined) {
    headers["Content-Type"] = "application/json";
    payload = JSON.stringify(body);
  }
  const res = await fetch(path, { method, headers, body: payload, cache: "no-store" });
  let data = null;
  try { data = await res.json(); } catch (e) { data = null; }
  if (!res.ok) throw new Error((data && data.error) || `${res.status} ${res.statusText}`);
  return data;
}

let toastTimer = 0;
function toast(text, isError) {
  const t = $("#toast");
  t.textContent = text;
  t.className = "show" + (isError ? " error" : "");
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => { t.className = isError ? "error" : ""; }, isError ? 6000 : 3000);
}

async function act(work, doneText) {
  try {
    await work();
    if (doneText) toast(doneText);
  } catch (e) {
    toast(e.message, true);
  }
  await refresh();
}

function kib(bytes) {
  if (bytes >= 1024 * 1024) return (bytes / (1024 * 1024)).toFixed(1).replace(/\.0$/, "") + " MiB";
  return Math.round(bytes / 1024) + " KiB";
}

function imageFits(image, drive) {
  return drive.drive === "TAPE" ? image.kind === "data pack" : image.kind === "disk";
}

// ---------------------------------------------------------------- drives

function renderDrives() {
  const box = $("#drives");
  // Not while the user is choosing: the next refresh draws it.
  if (box.contains(document.activeElement) && document.activeElement.tagName === "SELECT") return false;
  // A choice made but not mounted yet survives the redraw.
  const chosen = {};
  for (const sel of box.querySelectorAll("select")) chosen[sel.closest(".drive").dataset.drive] = sel.value;
  box.replaceChildren();
  for (const d of state.drives) {
    const loaded = d.image !== null;
    const choices = state.images.filter((i) => imageFits(i, d) && (i.drive === null || i.drive === d.drive));
    const select = el("select", { class: "mount-select", "aria-label": `Image for ${d.drive}` },
      el("option", { value: "", text: choices.length ? "Choose an image…" : d.drive === "TAPE" ? "No data packs" : "No disks" }),
      ...choices.map((i) => el("option", { value: i.name, text: i.name })));
    if (chosen[d.drive] && choices.some((i) => i.name === chosen[d.drive])) select.value = chosen[d.drive];
    const mount = el("button", {
      class: "mount primary", type: "button", text: "Mount", disabled: !choices.length,
      onclick: () => {
        if (!select.value) { toast(`Choose an image for ${d.drive} first`, true); return; }
        act(() => api("POST", `/api/drives/${d.drive}/mount`, { image: select.value }), `${select.value} is in ${d.drive}`);
      },
    });
    const eject = el("button", {
      class: "eject", type: "button", text: "Eject", disabled: !loaded,
      onclick: () => act(() => api("POST", `/api/drives/${d.drive}/eject`), `${d.drive} is empty`),
    });
    box.append(el("div", { class: "drive" + (loaded ? " loaded" : ""), "data-drive": d.drive },
      el("div", { class: "drive-head" },
        el("span", { class: "drive-name", text: d.drive }),
        el("span", { class: "drive-kind", text: DRIVE_TITLES[d.drive] || d.kind })),
      el("div", { class: "medium" + (loaded ? "" : " none"), text: loaded ? d.image : "empty",
                  title: loaded ? `${d.blocks} blocks${d.read_only ? ", read-only" : ""}` : "no medium" }),
      select,
      el("div", { class: "row" }, mount, eject)));
  }
  return true;
}

// ---------------------------------------------------------------- files

function renderFiles(listings) {
  const box = $("#files");
  box.replaceChildren();
  for (const f of listings) {
    const head = el("div", { class: "files-head" },
      el("span", { class: "drive-name", text: f.drive }),
      el("span", { class: "files-image", text: f.image }),
      f.directory ? el("span", { class: "files-free", text: `volume ${f.volume}, ${f.free_blocks} KiB free` }) : null);
    let body;
    if (!f.directory) {
      body = el("p", { class: "empty-note", text: `No files: ${f.why}.` });
    } else if (!f.files.length) {
      body = el("p", { class: "empty-note", text: "No files yet." });
    } else {
      body = el("table", { class: "file-list" },
        el("thead", {}, el("tr", {}, el("th", { text: "Name" }), el("th", { class: "right", text: "Size" }),
          el("th", { text: "Date" }))),
        el("tbody", {}, ...f.files.map((x) => el("tr", { "data-file": x.name },
          el("td", { class: "name", text: x.name + (x.locked ? " (locked)" : "") }),
          el("td", { class: "right", text: `${x.bytes} bytes` }),
          el("td", { text: x.date || "–" })))));
    }
    box.append(el("div", { class: "disk-files", "data-drive": f.drive }, head, body));
  }
  $("#no-files").hidden = listings.length > 0;
}

// ---------------------------------------------------------------- images

function renderImages() {
  const body = $("#images tbody");
  body.replaceChildren();
  for (const i of state.images) {
    const url = "/api/images/" + encodeURIComponent(i.name);
    const del = el("button", {
      class: "delete danger", type: "button", text: "Delete",
      disabled: i.drive !== null, title: i.drive !== null ? `In ${i.drive}: eject it first` : null,
      onclick: () => {
        if (!confirm(`Delete ${i.name} from the SD folder? This cannot be undone.`)) return;
        act(() => api("DELETE", url), `${i.name} deleted`);
      },
    });
    body.append(el("tr", { "data-name": i.name },
      el("td", { class: "name", text: i.name }),
      el("td", { text: i.kind }),
      el("td", { class: "right", text: kib(i.bytes) }),
      el("td", {}, i.drive ? el("span", { class: "badge", text: i.drive }) : "–"),
      el("td", { class: "actions-cell" },
        el("a", { class: "button quiet download", href: url, download: i.name, text: "Download" }), del)));
  }
  $("#images").hidden = state.images.length === 0;
  $("#no-images").hidden = state.images.length !== 0;
}

async function uploadFiles(files) {
  for (const f of files) {
    const lower = f.name.toLowerCase();
    if (!lower.endsWith(".dsk") && !lower.endsWith(".ddp")) {
      toast(`${f.name}: only .dsk and .ddp images can be added`, true);
      continue;
    }
    if (f.size === 0 || f.size % 1024 !== 0 || f.size > MAX_IMAGE_BYTES) {
      toast(`${f.name}: an image is a whole number of 1 KiB blocks, at most 32 MiB`, true);
      continue;
    }
    await act(async () => {
      const bytes = await f.arrayBuffer();
      await api("POST", "/api/images/upload?name=" + encodeURIComponent(f.name), undefined, bytes);
    }, `${f.name} added`);
  }
}

function setUpImageTools() {
  const drop = $("#drop");
  const input = $("#file-input");
  input.addEventListener("change", () => { uploadFiles([...input.files]); input.value = ""; });
  for (const ev of ["dragenter", "dragover"])
    drop.addEventListener(ev, (e) => { e.preventDefault(); drop.classList.add("over"); });
  for (const ev of ["dragleave", "drop"])
    drop.addEventListener(ev, () => drop.classList.remove("over"));
  drop.addEventListener("drop", (e) => { e.preventDefault(); uploadFiles([...e.dataTransfer.files]); });
  // A file dropped next to the box must not make the browser leave the page.
  window.addEventListener("dragover", (e) => e.preventDefault());
  window.addEventListener("drop", (e) => e.preventDefault());

  $("#create-form").addEventListener("submit", (e) => {
    e.preventDefault();
    const ext = $("#create-kind").value;
    let name = $("#create-name").value.trim();
    if (!name) return;
    if (!name.toLowerCase().endsWith(ext)) name += ext;
    act(async () => {
      await api("POST", "/api/images/create", { name });
      $("#create-name").value = "";
    }, `${name} created`);
  });
}

// ---------------------------------------------------------------- printer

function renderPrinter(p) {
  const box = $("#printer");
  const key = p.bytes + ":" + p.text.length;
  if (state.shown.printer === key) return;
  state.shown.printer = key;
  const atBottom = box.scrollTop + box.clientHeight >= box.scrollHeight - 4;
  box.replaceChildren();
  if (!p.text) {
    box.append(el("p", { class: "empty-note", text: "Nothing printed yet." }));
    return;
  }
  if (p.truncated) box.append(el("p", { class: "empty-note", text: "(earlier pages are in the download)" }));
  // CR LF and lone CR end a line; a form feed starts a new page.
  const pages = p.text.replace(/\r\n?/g, "\n").split("\f");
  pages.forEach((page, n) => {
    if (n > 0) box.append(el("span", { class: "page-break", title: "page break" }));
    box.append(document.createTextNode(page));
  });
  if (atBottom || !state.shown.printerSeen) box.scrollTop = box.scrollHeight;
  state.shown.printerSeen = true;
}

// ---------------------------------------------------------------- link and log

function renderLink(l) {
  const pill = $("#link-pill");
  pill.textContent = l.connected ? `Connected to the emulator (${l.endpoint})` : `Waiting for the emulator at ${l.endpoint}`;
  pill.className = "pill " + (l.connected ? "up" : "down");
  const host = $("#link-host"), port = $("#link-port");
  if (!state.shown.linkFilled || (document.activeElement !== host && document.activeElement !== port && !state.shown.linkEdited)) {
    host.value = l.host;
    port.value = l.port;
    state.shown.linkFilled = true;
  }
  $("#link-note").textContent = l.set_by_emulator
    ? `The emulator that started Tolvane tells it where to connect (${l.endpoint}); these settings apply when Tolvane runs on its own.`
    : "Saving connects to the new address at once.";
}

function renderLog(lines) {
  const box = $("#log");
  const text = lines.join("\n");
  if (state.shown.log === text) return;
  state.shown.log = text;
  const atBottom = box.scrollTop + box.clientHeight >= box.scrollHeight - 4;
  box.textContent = text || "(nothing yet)";
  if (atBottom || !state.shown.logSeen) box.scrollTop = box.scrollHeight;
  state.shown.logSeen = true;
}

function setUpLink() {
  for (const id of ["#link-host", "#link-port"]) $(id).addEventListener("input", () => { state.shown.linkEdited = true; });
  $("#link-form").addEventListener("submit", (e) => {
    e.preventDefault();
    const host = $("#link-host").value.trim();
    const port = Number($("#link-port").value);
    act(async () => {
      const r = await api("POST", "/api/link", { host, port });
      state.shown.linkEdited = false;
      toast(r.moved ? `Saved; connecting to ${r.endpoint}` : "Link settings saved");
    });
  });
  $("#printer-clear").addEventListener("click", () => {
    if (!confirm("Clear everything the printer printed?")) return;
    act(() => api("POST", "/api/printer/clear"), "Printer output cleared");
  });
}

// ---------------------------------------------------------------- refresh

let refreshing = false;
async function refresh() {
  if (refreshing) return;
  refreshing = true;
  try {
    const [d, i, p, l, g] = await Promise.all([
      api("GET", "/api/drives"), api("GET", "/api/images"), api("GET", "/api/printer"),
      api("GET", "/api/link"), api("GET", "/api/log"),
    ]);
    // The directories of the drives that hold a medium.
    const listings = await Promise.all(d.drives.filter((x) => x.image !== null)
      .map((x) => api("GET", `/api/drives/${x.drive}/files`).catch(() => null)));
    state.images = i.images;
    state.drives = d.drives;
    const files = listings.filter((x) => x !== null);
    const filesKey = JSON.stringify(files);
    if (state.shown.files !== filesKey) {
      renderFiles(files);
      state.shown.files = filesKey;
    }
    const key = JSON.stringify([d.drives, i.images]);
    if (state.shown.media !== key) {
      if (renderDrives()) state.shown.media = key;
      renderImages();
    }
    renderPrinter(p);
    renderLink(l);
    renderLog(g.lines);
  } catch (e) {
    $("#link-pill").textContent = "Tolvane is not answering";
    $("#link-pill").className = "pill down";
  } finally {
    refreshing = false;
  }
}

setUpImageTools();
setUpLink();
refresh();
setInterval(refresh, 1500);
