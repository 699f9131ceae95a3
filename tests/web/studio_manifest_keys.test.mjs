// The studio's manifest key reader and writer (web/studio/manifest_keys.mjs)
// on a table of TOML texts: what a control reads, and the exact text it
// leaves after writing one value. Run by CTest with node --test; needs no
// browser and no npm package.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { parseValue, readKey, writeKey } from '../../web/studio/manifest_keys.mjs';

test('a key is read as written, comments and other tables left out', () => {
  const cases = [
    ['a plain key', '[scroller1]\nwindow_left = 70\n', 'scroller1', 'window_left', '70'],
    ['a comment after the value', '[scroller1]\nwindow_left = 70   # px from the left\n', 'scroller1', 'window_left', '70'],
    ['a value that holds "#"', '[palette]\nback = "#ff3000" # red\n', 'palette', 'back', '"#ff3000"'],
    ['a literal string with a "#" and a backslash', "[picture]\nfile = 'pics\\#1.png'\n", 'picture', 'file', "'pics\\#1.png'"],
    ['the key absent', '[scroller1]\nenabled = true\n', 'scroller1', 'window_left', undefined],
    ['the table absent', '[scroller2]\nwindow_left = 10\n', 'scroller1', 'window_left', undefined],
    ['the same key in the table before', '[scroller2]\nwindow_left = 10\n\n[scroller1]\nenabled = true\n', 'scroller1', 'window_left', undefined],
    ['a table with a comment on its header', '[scroller1] # the upper one\nwindow_left = 3\n', 'scroller1', 'window_left', '3'],
    ['a subtable is another table', '[scroller1.extra]\nwindow_left = 9\n[scroller1]\nwindow_left = 4\n', 'scroller1', 'window_left', '4'],
    ['a quoted key', '[scroller1]\n"window_left" = 5\n', 'scroller1', 'window_left', '5'],
    ['CRLF line ends', '[scroller1]\r\nwindow_left = 70\r\nenabled = true\r\n', 'scroller1', 'enabled', 'true'],
    ['an array over lines with comments in it', '[scroller1]\nrow_colours = [\n  1, 2, # the first two\n  3,\n]\n', 'scroller1', 'row_colours',
     '[\n  1, 2, \n  3,\n]'],
    ['an inline table', '[palette]\nramp = { from = 1, to = 2, colours = ["#fff000"] } # one\n', 'palette', 'ramp',
     '{ from = 1, to = 2, colours = ["#fff000"] }'],
    ['a header inside a multi-line string is text', '[message]\ntext = """\n[scroller1]\nwindow_left = 1\n"""\n[scroller1]\nwindow_left = 2\n',
     'scroller1', 'window_left', '2'],
    ['the second [[fonts]] table', '[[fonts]]\nfile = "a.psf"\n\n[[fonts]]\nfile = "b.psf"\n', 'fonts[1]', 'file', '"b.psf"'],
    ['a key before any header is the root\'s', 'title = "x"\n[scroller1]\ntitle = "y"\n', '', 'title', '"x"'],
  ];
  for (const [what, text, section, key, expected] of cases) assert.equal(readKey(text, section, key), expected, what);
});

test('a key written changes its value alone, or adds one line where it belongs', () => {
  const cases = [
    ['the value replaced, its comment kept', '[scroller1]\nwindow_left = 70 # px\nenabled = true\n', 'scroller1', 'window_left', '52',
     '[scroller1]\nwindow_left = 52 # px\nenabled = true\n'],
    ['CRLF kept where the value is replaced', '[scroller1]\r\nwindow_left = 70\r\n', 'scroller1', 'window_left', '52',
     '[scroller1]\r\nwindow_left = 52\r\n'],
    ['a key added after the table\'s last key, not after the comment of the next table',
     '[scroller1]\nenabled = true\n\n# the lower one\n[scroller2]\nenabled = true\n', 'scroller1', 'window_left', '9',
     '[scroller1]\nenabled = true\nwindow_left = 9\n\n# the lower one\n[scroller2]\nenabled = true\n'],
    ['a key added under a table that has none yet', '[scroller1]\n[scroller2]\n', 'scroller1', 'speed_index', '2',
     '[scroller1]\nspeed_index = 2\n[scroller2]\n'],
    ['a key added with the text\'s CRLF', '[scroller1]\r\nenabled = true\r\n', 'scroller1', 'font', '4',
     '[scroller1]\r\nenabled = true\r\nfont = 4\r\n'],
    ['the table added at the end of a text without a last line end', '[picture]\nfile = "a.png"', 'music', 'file', '"b.mod"',
     '[picture]\nfile = "a.png"\n\n[music]\nfile = "b.mod"\n'],
    ['the table added to an empty text', '', 'music', 'file', '"b.mod"', '[music]\nfile = "b.mod"\n'],
    ['an array over lines replaced whole', '[scroller1]\nrow_colours = [\n  1, 2,\n  3,\n] # rows\nfont = 2\n', 'scroller1', 'row_colours',
     '[4, 5]', '[scroller1]\nrow_colours = [4, 5] # rows\nfont = 2\n'],
    ['a value with "#" replaced', '[palette]\nramp = { from = 1, to = 2, colours = ["#fff000", "#000000"] }\n', 'palette', 'ramp',
     '{ from = 1, to = 2, colours = ["#00ff00"] }', '[palette]\nramp = { from = 1, to = 2, colours = ["#00ff00"] }\n'],
    ['the same key of another table left alone', '[scroller2]\nwindow_left = 10\n[scroller1]\nwindow_left = 70\n', 'scroller1', 'window_left', '1',
     '[scroller2]\nwindow_left = 10\n[scroller1]\nwindow_left = 1\n'],
    ['the first [[fonts]] table\'s file', '[[fonts]]  # font 1\nfile = "a.psf"\n[[fonts]]\nfile = "b.psf"\n', 'fonts[0]', 'file', '"c.psf"',
     '[[fonts]]  # font 1\nfile = "c.psf"\n[[fonts]]\nfile = "b.psf"\n'],
    ['a [[fonts]] table made for font 1', '[picture]\nfile = "a.png"\n', 'fonts[0]', 'file', '"c.psf"',
     '[picture]\nfile = "a.png"\n\n[[fonts]]\nfile = "c.psf"\n'],
    ['a table written inline at the root is not extended', 'scroller1 = { enabled = true }\n', 'scroller1', 'font', '2', null],
    ['nor one of dotted keys', 'scroller1.enabled = true\n', 'scroller1', 'font', '2', null],
  ];
  for (const [what, text, section, key, value, expected] of cases) assert.equal(writeKey(text, section, key, value), expected, what);
});

test('a value is read as TOML says, and what is not TOML is undefined', () => {
  const cases = [
    ['70', 70], ['0x1F', 31], ['1_000', 1000], ['-3', -3], ['true', true], ['false', false],
    ['"a \\"b\\" \\u00e9"', 'a "b" é'], ["'C:\\dir'", 'C:\\dir'], ['"#ff3000"', '#ff3000'],
    ['[1, 2, [3]]', [1, 2, [3]]], ['[\n  1,\n  2,\n]', [1, 2]], ['[]', []],
    ['{ from = 1, to = 2, colours = ["#fff000"] }', { from: 1, to: 2, colours: ['#fff000'] }],
    ['"""\nline"""', 'line'],
    ['tru', undefined], ['[1, 2', undefined], ['"open', undefined], ['1 2', undefined], [undefined, undefined],
  ];
  for (const [raw, expected] of cases) assert.deepEqual(parseValue(raw), expected, String(raw));
});
