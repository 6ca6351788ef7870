// Build-time generator for the tests' stand-ins of the web view: reads the WebView2 SDK's header
// and writes, for each interface named, a struct Stub<name> that implements every method of the
// interface and its bases (IUnknown's aside) as "not implemented", so that a stand-in overrides
// only what the host calls. The output stays in the build tree.
//   vq_webview2_stubs <WebView2.h> <out.h> <interface>...
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The two vectors run in parallel: returns[m] belongs to methods[m], so both must be pushed
// together.
struct Interface {
  std::string base;
  std::vector<std::string> methods;  // "HRESULT STDMETHODCALLTYPE name(params)" and the return type
  std::vector<std::string> returns;
};

// Leaves a declaration on one line with single spaces, which lets read() cut it at the first
// space. A block comment that is never closed drops the rest of the text.
std::string strip_comments(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s.compare(i, 2, "/*") == 0) {
      size_t end = s.find("*/", i + 2);
      if (end == std::string::npos) break;
      // Stops on the closing slash; the loop's own increment then steps past it.
      i = end + 1;
      continue;
    }
    out += s[i] == '\n' || s[i] == '\r' || s[i] == '\t' ? ' ' : s[i];
  }
  std::string squeezed;
  for (char c : out)
    if (!(c == ' ' && !squeezed.empty() && squeezed.back() == ' ')) squeezed += c;
  return squeezed;
}

// Works by text search and relies on the header's layout: the marker on one line, "Name : public
// Base" on the next, then "public:" and the methods.
std::map<std::string, Interface> read(const std::string& text) {
  std::map<std::string, Interface> found;
  const std::string marker = "MIDL_INTERFACE(\"";
  for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) {
    size_t line = text.find('\n', at) + 1;
    size_t colon = text.find(" : public ", line);
    size_t eol = text.find('\n', line);
    // The search for the colon may run on into a later interface; a match beyond this line's end
    // means this one names no base here, so it is skipped.
    if (colon == std::string::npos || colon > eol) continue;
    std::string name = text.substr(line, colon - line);
    name.erase(0, name.find_first_not_of(' '));
    // 10 is the length of " : public ". The file is read in binary, so a carriage return may trail
    // the name and would break the lookup of the base.
    std::string base = text.substr(colon + 10, eol - colon - 10);
    while (!base.empty() && (base.back() == ' ' || base.back() == '\r')) base.pop_back();
    size_t body = text.find("public:", eol);
    // The newline and four spaces are part of the match, so only a closing brace at that indent
    // ends the body.
    size_t end = text.find("\n    };", body);
    Interface i;
    i.base = base;
    std::string block = text.substr(body, end - body);
    for (size_t v = block.find("virtual "); v != std::string::npos; v = block.find("virtual ", v + 1)) {
      size_t stop = block.find("= 0;", v);
      std::string decl = strip_comments(block.substr(v + 8, stop - v - 8));
      while (!decl.empty() && decl.back() == ' ') decl.pop_back();
      decl.erase(0, decl.find_first_not_of(' '));
      size_t call = decl.find("STDMETHODCALLTYPE");
      // The first word is the return type: "HRESULT STDMETHODCALLTYPE Foo()" gives "HRESULT". A
      // declaration without the macro is taken as HRESULT too.
      i.returns.push_back(call == std::string::npos ? "HRESULT" : decl.substr(0, decl.find(' ')));
      i.methods.push_back(decl);
    }
    found[name] = std::move(i);
  }
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: vq_webview2_stubs <WebView2.h> <out.h> <interface>...\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  auto interfaces = read(ss.str());
  std::ofstream out(argv[2], std::ios::binary);
  out << "#pragma once\n// Generated from the WebView2 SDK's header by framework/tools/webview2_stubs.cpp.\n"
         "#include <WebView2.h>\n\nnamespace vq::testing {\n\n";
  for (int a = 3; a < argc; ++a) {
    const std::string name = argv[a];
    // The output's opening lines are already written by now, so a build must go by the exit status
    // and not by the file's existence.
    if (!interfaces.count(name)) {
      std::cerr << "no interface " << name << " in " << argv[1] << "\n";
      return 1;
    }
    out << "struct Stub" << name << " : " << name << " {\n";
    for (std::string at = name; interfaces.count(at); at = interfaces[at].base) {
      const Interface& i = interfaces[at];
      // The signature is copied whole, so "override" makes the compiler check it against the SDK's
      // own declaration. Results other than HRESULT are returned value-initialised.
      for (size_t m = 0; m < i.methods.size(); ++m)
        out << "  " << i.methods[m] << " override { return "
            << (i.returns[m] == "HRESULT" ? "E_NOTIMPL" : "{}") << "; }\n";
    }
    out << "};\n\n";
  }
  out << "}  // namespace vq::testing\n";
  return 0;
}
