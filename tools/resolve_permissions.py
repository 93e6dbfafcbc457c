#!/usr/bin/python3
"""Resolves the program's capability declarations against the permission
catalogues and writes the resulting page permission table as C++ source.

Every catalogue command c yields two permissions, "allow-" + c and "deny-" + c
with each "_" written as "-"; a catalogue may add scope-only permissions. A
permission reference names a catalogue and one of its sets or permissions,
joined by the last ":" ("core:path:default", "opener:allow-open-url").
Declarations are resolved in the order given; any inconsistency in the data
stops the build with a message and no output.
"""

import json
import os
import re
import sys
from dataclasses import dataclass, field

from cpp_source import cpp_string

COMMAND_NAME = re.compile(r"^[a-z0-9_]+$")
SHELL_COMMAND_PREFIX = "plugin:"
USAGE = "usage: resolve_permissions.py CATALOGUES CAPABILITY... OUTPUT_CPP"


class DataError(Exception):
    pass


def require(condition, message):
    if not condition:
        raise DataError(message)


def require_keys(obj, where, required, optional=()):
    require(isinstance(obj, dict), f"{where}: expected an object")
    missing = [key for key in required if key not in obj]
    unknown = [key for key in obj if key not in required and key not in optional]
    require(not missing, f"{where}: missing {', '.join(missing)}")
    require(not unknown, f"{where}: unknown {', '.join(unknown)}")


def require_strings(value, where, allow_empty_list=True):
    require(isinstance(value, list) and all(isinstance(item, str) and item for item in value),
            f"{where}: expected a list of non-empty strings")
    require(allow_empty_list or value, f"{where}: must not be empty")
    require(len(set(value)) == len(value), f"{where}: duplicate entries")
    return value


def permission_for(kind, command):
    return f"{kind}-{command.replace('_', '-')}"


@dataclass
class Permission:
    identifier: str
    allow_commands: list = field(default_factory=list)
    deny_commands: list = field(default_factory=list)
    scope_allow: list = field(default_factory=list)  # each value: tuple of (key, value) pairs
    scope_deny: list = field(default_factory=list)

    def has_scope(self):
        return bool(self.scope_allow or self.scope_deny)


@dataclass
class Catalogue:
    identifier: str
    commands: list
    default_set: list
    permissions: dict  # identifier -> Permission

    def component(self):
        return self.identifier.removeprefix("core:")


def scope_values(value, where):
    require(isinstance(value, list), f"{where}: expected a list of objects")
    values = []
    for index, item in enumerate(value):
        require(isinstance(item, dict) and item and all(isinstance(v, str) for v in item.values()),
                f"{where}[{index}]: expected an object of strings")
        values.append(tuple(item.items()))
    return values


def load_json(path):
    try:
        with open(path, encoding="utf-8") as source:
            return json.load(source)
    except (OSError, ValueError) as error:
        raise DataError(f"{path}: {error}") from None


def load_catalogues(path):
    data = load_json(path)
    require_keys(data, path, ["permission_count", "catalogues"])
    catalogues = {}
    for index, entry in enumerate(data["catalogues"]):
        where = f"{path}: catalogue {index}"
        require_keys(entry, where, ["identifier", "commands", "default"], ["scope_permissions"])
        identifier = entry["identifier"]
        require(isinstance(identifier, str) and identifier, f"{where}: identifier must be a non-empty string")
        require(identifier not in catalogues, f"{where}: duplicate catalogue {identifier}")
        where = f"{path}: catalogue {identifier}"
        commands = require_strings(entry["commands"], f"{where}: commands")
        for command in commands:
            require(COMMAND_NAME.match(command), f"{where}: invalid command name {command!r}")
        permissions = {}
        for command in commands:
            allow, deny = permission_for("allow", command), permission_for("deny", command)
            permissions[allow] = Permission(allow, allow_commands=[command])
            permissions[deny] = Permission(deny, deny_commands=[command])
        require(len(permissions) == 2 * len(commands), f"{where}: commands collide under the naming rule")
        for scoped in entry.get("scope_permissions", []):
            require_keys(scoped, f"{where}: scope permission", ["identifier", "allow", "deny"])
            name = scoped["identifier"]
            require(isinstance(name, str) and name and ":" not in name,
                    f"{where}: invalid scope permission identifier {name!r}")
            require(name not in permissions, f"{where}: permission {name} defined twice")
            permission = Permission(name, scope_allow=scope_values(scoped["allow"], f"{where}: {name}: allow"),
                                    scope_deny=scope_values(scoped["deny"], f"{where}: {name}: deny"))
            require(permission.has_scope(), f"{where}: scope permission {name} has no scope values")
            permissions[name] = permission
        default_set = require_strings(entry["default"], f"{where}: default")
        catalogues[identifier] = Catalogue(identifier, commands, default_set, permissions)

    total = sum(len(catalogue.permissions) for catalogue in catalogues.values())
    require(total == data["permission_count"],
            f"{path}: the catalogues define {total} permissions, permission_count says {data['permission_count']}")
    for catalogue in catalogues.values():
        try:
            expand(catalogues, catalogue.identifier, "default", [])
        except DataError as error:
            raise DataError(f"{path}: default set of {catalogue.identifier}: {error}") from None
    return catalogues


def split_reference(current, reference):
    """"core:path:default" -> ("core:path", "default"); a bare name stays in the current catalogue."""
    if ":" not in reference:
        return current, reference
    catalogue, _, name = reference.rpartition(":")
    return catalogue, name


def expand(catalogues, current, reference, stack):
    """The permissions a reference stands for, as (catalogue, Permission) pairs in set order."""
    catalogue_id, name = split_reference(current, reference)
    require(catalogue_id in catalogues, f"permission {reference!r} names an unknown catalogue {catalogue_id!r}")
    catalogue = catalogues[catalogue_id]
    if name != "default":
        require(name in catalogue.permissions, f"permission {reference!r}: {catalogue_id} has no permission {name}")
        return [(catalogue, catalogue.permissions[name])]
    require(catalogue_id not in stack, f"default sets refer to each other: {' -> '.join(stack + [catalogue_id])}")
    resolved = []
    for entry in catalogue.default_set:
        resolved.extend(expand(catalogues, catalogue_id, entry, stack + [catalogue_id]))
    return resolved


@dataclass
class Declaration:
    identifier: str
    windows: list
    webviews: list
    contexts: list  # ("local", "") or ("remote", url pattern)
    permissions: list  # (Catalogue, Permission) pairs, first occurrence kept


def load_declaration(path, catalogues):
    data = load_json(path)
    require_keys(data, path, ["identifier", "windows", "webviews", "local", "remote", "permissions"])
    require(isinstance(data["identifier"], str) and data["identifier"], f"{path}: identifier must be a string")
    windows = require_strings(data["windows"], f"{path}: windows")
    webviews = require_strings(data["webviews"], f"{path}: webviews")
    require(windows or webviews, f"{path}: names neither a window nor a web view")
    require(isinstance(data["local"], bool), f"{path}: local must be true or false")
    remote = require_strings(data["remote"], f"{path}: remote")
    contexts = ([("local", "")] if data["local"] else []) + [("remote", pattern) for pattern in remote]
    require(contexts, f"{path}: grants to no origin")
    permissions, seen = [], set()
    for reference in require_strings(data["permissions"], f"{path}: permissions", allow_empty_list=False):
        require(":" in reference, f"{path}: permission {reference!r} names no catalogue")
        try:
            resolved = expand(catalogues, None, reference, [])
        except DataError as error:
            raise DataError(f"{path}: {error}") from None
        for catalogue, permission in resolved:
            key = (catalogue.identifier, permission.identifier)
            if key not in seen:
                seen.add(key)
                permissions.append((catalogue, permission))
    return Declaration(data["identifier"], windows, webviews, contexts, permissions)


def merge_scope(target, permission):
    for value in permission.scope_allow:
        if value not in target[0]:
            target[0].append(value)
    for value in permission.scope_deny:
        if value not in target[1]:
            target[1].append(value)


def resolve(catalogues, declarations):
    """allowed/denied: name -> grants (context, windows, webviews); global scopes: catalogue -> (allow, deny).

    Scopes come only from scope-only permissions and so are global: the
    catalogue format gives a command permission no scope, and no grant refers
    to a command scope."""
    identifiers = [declaration.identifier for declaration in declarations]
    require(len(set(identifiers)) == len(identifiers), "two capability declarations share an identifier")
    allowed, denied, global_scopes = {}, {}, {}
    for declaration in declarations:
        # the commands this declaration covers, in first-seen order; each gets one grant per origin context
        allowed_names, denied_names = {}, {}
        for catalogue, permission in declaration.permissions:
            if permission.has_scope():
                merge_scope(global_scopes.setdefault(catalogue.identifier, ([], [])), permission)
            prefix = f"{SHELL_COMMAND_PREFIX}{catalogue.component()}|"
            allowed_names.update((prefix + command, None) for command in permission.allow_commands)
            denied_names.update((prefix + command, None) for command in permission.deny_commands)
        grants = [(context, tuple(declaration.windows), tuple(declaration.webviews))
                  for context in declaration.contexts]
        for table, names in ((allowed, allowed_names), (denied, denied_names)):
            for name in names:
                table.setdefault(name, []).extend(grants)
    return allowed, denied, global_scopes


# ---- C++ output -------------------------------------------------------------------




def utf8_order(text):
    return text.encode("utf-8")


class Emitter:
    """Collects named constexpr arrays, sharing identical ones."""

    def __init__(self):
        self.lines = []
        self.arrays = {}

    def array(self, element_type, prefix, items):
        if not items:
            return "{}"
        key = (element_type, tuple(items))
        if key not in self.arrays:
            name = f"k{prefix}{len(self.arrays)}"
            self.arrays[key] = name
            if len(items) == 1:
                self.lines.append(f"constexpr {element_type} {name}[] = {{{items[0]}}};")
            else:
                self.lines.append(f"constexpr {element_type} {name}[] = {{")
                self.lines.extend(f"    {item}," for item in items)
                self.lines.append("};")
        return self.arrays[key]

    def strings(self, prefix, texts):
        return self.array("std::string_view", prefix, [cpp_string(text) for text in texts])

    def scope_values(self, values):
        items = []
        for value in values:
            fields = self.array("ScopeField", "Fields",
                                [f"{{{cpp_string(key)}, {cpp_string(text)}}}" for key, text in value])
            items.append(f"{{{fields}}}")
        return self.array("ScopeValue", "ScopeValues", items)

    def scope(self, allow, deny):
        return f"{{{self.scope_values(allow)}, {self.scope_values(deny)}}}"


def emit(catalogues, allowed, denied, global_scopes, sources):
    out = Emitter()

    catalogue_items = []
    for catalogue in sorted(catalogues.values(), key=lambda c: utf8_order(c.identifier)):
        commands = out.strings("Commands", catalogue.commands)
        index = {command: position for position, command in enumerate(catalogue.commands)}

        def command_span(names):
            # each permission names one command; point into the catalogue's command list
            require(len(names) <= 1, f"{catalogue.identifier}: permission with several commands")
            return f"{{{commands} + {index[names[0]]}, 1}}" if names else "{}"

        permissions = out.array("Permission", "Permissions", [
            f"{{{cpp_string(p.identifier)}, {command_span(p.allow_commands)}, {command_span(p.deny_commands)}, "
            f"{out.scope(p.scope_allow, p.scope_deny)}}}"
            for p in sorted(catalogue.permissions.values(), key=lambda p: utf8_order(p.identifier))
        ])
        default_set = out.strings("DefaultSet", catalogue.default_set)
        catalogue_items.append(
            f"{{{cpp_string(catalogue.identifier)}, {{\"default\", \"\", {default_set}}}, {permissions}}}")
    catalogue_array = out.array("PermissionCatalogue", "Catalogues", catalogue_items)

    def grant_item(grant):
        (kind, pattern), windows, webviews = grant
        context = "ExecutionContext::Kind::Local" if kind == "local" else "ExecutionContext::Kind::Remote"
        return (f"{{{{{context}, {cpp_string(pattern)}}}, {out.strings('Windows', windows)}, "
                f"{out.strings('WebViews', webviews)}, std::nullopt}}")

    def command_table(prefix, table):
        return out.array("CommandGrants", prefix, [
            f"{{{cpp_string(name)}, {out.array('CommandGrant', 'Grants', [grant_item(g) for g in table[name]])}}}"
            for name in sorted(table, key=utf8_order)
        ])

    allowed_array = command_table("Allowed", allowed)
    denied_array = command_table("Denied", denied)
    global_array = out.array("GlobalScope", "GlobalScopes", [
        f"{{{cpp_string(component)}, {out.scope(*global_scopes[component])}}}"
        for component in sorted(global_scopes, key=utf8_order)
    ])

    header = [
        f"// Generated by tools/resolve_permissions.py from {', '.join(sources)}; do not edit.",
        "",
        '#include "config/page_permissions.h"',
        "",
        "namespace selvaro::config {",
        "namespace {",
        "",
        "using shell::CommandGrant;",
        "using shell::CommandGrants;",
        "using shell::ExecutionContext;",
        "using shell::GlobalScope;",
        "using shell::Permission;",
        "using shell::PermissionCatalogue;",
        "using shell::Scope;",
        "using shell::ScopeField;",
        "using shell::ScopeValue;",
        "",
    ]
    footer = [
        "",
        "constexpr shell::PagePermissionTable kTable{",
        f"    .allowed = {allowed_array},",
        f"    .denied = {denied_array},",
        "    .command_scopes = {},",
        f"    .global_scopes = {global_array},",
        f"    .catalogues = {catalogue_array},",
        "};",
        "",
        "}  // namespace",
        "",
        "const shell::PagePermissionTable& page_permission_table() {",
        "    return kTable;",
        "}",
        "",
        "}  // namespace selvaro::config",
        "",
    ]
    return "\n".join(header + out.lines + footer)


def main(argv):
    if len(argv) < 4:
        print(USAGE, file=sys.stderr)
        return 2
    catalogue_path, declaration_paths, output = argv[1], argv[2:-1], argv[-1]
    try:
        catalogues = load_catalogues(catalogue_path)
        declarations = [load_declaration(path, catalogues) for path in declaration_paths]
        allowed, denied, global_scopes = resolve(catalogues, declarations)
        source = emit(catalogues, allowed, denied, global_scopes,
                      [os.path.basename(path) for path in [catalogue_path, *declaration_paths]])
    except DataError as error:
        print(f"resolve_permissions: {error}", file=sys.stderr)
        return 1
    temporary = output + ".tmp"
    with open(temporary, "w", encoding="utf-8") as sink:
        sink.write(source)
    os.replace(temporary, output)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
