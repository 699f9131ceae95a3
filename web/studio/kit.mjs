// The kit in WebAssembly (studio_kit.cpp) as the studio's modules call it:
// its calls, the bytes it hands back, and the sizes, bounds and defaults it
// owns (studio_facts), which the page takes from it rather than copying.

export async function loadKit(create) {
  const module = await create();
  const call = (name, ret, types = [], args = []) => module.ccall(name, ret, types, args);
  const string = (name, types, args) => module.UTF8ToString(call(name, 'number', types, args));
  // `size` bytes at the address `name` returns, copied out of the module's memory.
  const bytes = (name, size) => {
    const at = call(name, 'number');
    return module.HEAPU8.slice(at, at + size);
  };
  const facts = JSON.parse(string('studio_facts'));
  return {
    FS: module.FS,
    facts,
    call,
    string,
    bytes,
    error: () => string('studio_error'),
    // The last export's bytes.
    output: () => bytes('studio_output', call('studio_output_size', 'number')),
  };
}
