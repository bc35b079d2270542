// SPDX-License-Identifier: MIT
// Writes, with Eclipse Tahu's sparkplug-payload, the commands a SCADA host
// sends: an NCMD asking for a rebirth to the first file, a DCMD with two
// writes (one by name, one by alias) to the second.
"use strict";
const fs = require("fs");
const { get } = require("sparkplug-payload");

const encoder = get("spBv1.0");
const [ncmdFile, dcmdFile] = process.argv.slice(2);

fs.writeFileSync(ncmdFile, encoder.encodePayload({
    timestamp: 1767312000000,
    metrics: [{ name: "Node Control/Rebirth", type: "Boolean", value: true }],
}));
fs.writeFileSync(dcmdFile, encoder.encodePayload({
    timestamp: 1767312000001,
    metrics: [
        { name: "D100", type: "Int16", value: -5 },
        { alias: 4, type: "Boolean", value: true },
        { name: "32CV200", type: "Int32", value: -100000 },
    ],
}));
