// SPDX-License-Identifier: MIT
// Decodes Sparkplug B payload files with Eclipse Tahu's sparkplug-payload and
// prints them as one JSON array, in the order given. 64-bit numbers become
// decimal strings, bytes hexadecimal, so that nothing is rounded on the way.
"use strict";
const fs = require("fs");
const { get } = require("sparkplug-payload");

const decoder = get("spBv1.0");

function plain(value) {
    if (value === null || value === undefined)
        return value === null ? null : undefined;
    if (Buffer.isBuffer(value) || value instanceof Uint8Array)
        return Buffer.from(value).toString("hex");
    if (typeof value === "object" && "low" in value && "high" in value && "unsigned" in value)
        return value.toString();
    if (typeof value === "bigint")
        return value.toString();
    if (Array.isArray(value))
        return value.map(plain);
    if (typeof value === "object") {
        const out = {};
        for (const key of Object.keys(value))
            out[key] = plain(value[key]);
        return out;
    }
    return value;
}

const decoded = process.argv.slice(2).map((file) => plain(decoder.decodePayload(fs.readFileSync(file))));
process.stdout.write(JSON.stringify(decoded));
