/*
 * Serves the MPRIS2 root and player interfaces on the session bus through GDBus, keeping
 * everything in one process-wide Service. mpris_service_start checks that a session bus is already
 * running, connects, registers both interfaces with one vtable and claims a well-known name;
 * mpris_service_stop undoes all of this and resets the Service. Incoming calls reach on_method,
 * on_get and on_set, which answer from the stored MprisState or pass the request to the player's
 * handlers. The player pushes its state through mpris_service_update, which compares it with the
 * stored copy and emits PropertiesChanged for the player properties that differ.
 */
#include "platform/mpris.h"

#include <gio/gio.h>
#include <unistd.h>

#include <cstdlib>

namespace tl {
namespace {

constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
// Object path reported as mpris:trackid when MprisState::track_id is empty.
constexpr const char* kNoTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

// mpris_service_start takes interfaces[0] as the root interface and interfaces[1] as the player
// interface, so the two interface elements must stay in this order.
constexpr const char* kIntrospection = R"(<node>
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="DesktopEntry" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek"><arg direction="in" type="x" name="Offset"/></method>
    <method name="SetPosition">
      <arg direction="in" type="o" name="TrackId"/>
      <arg direction="in" type="x" name="Position"/>
    </method>
    <method name="OpenUri"><arg direction="in" type="s" name="Uri"/></method>
    <signal name="Seeked"><arg type="x" name="Position"/></signal>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Rate" type="d" access="readwrite"/>
    <property name="Shuffle" type="b" access="readwrite"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Volume" type="d" access="readwrite"/>
    <property name="Position" type="x" access="read"/>
    <property name="MinimumRate" type="d" access="read"/>
    <property name="MaximumRate" type="d" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
  </interface>
</node>)";

// GUI thread.
struct Service {
    // Non-null exactly while the service runs; every public call except start checks it first.
    GDBusConnection* bus = nullptr;
    GDBusNodeInfo* node = nullptr;
    // Registration ids from g_dbus_connection_register_object, 0 when not registered.
    guint root_id = 0;
    guint player_id = 0;
    // The well-known name owned, and released again on stop; empty when none.
    std::string name;
    MprisHandlers handlers;
    // The last state passed to mpris_service_update; property reads answer from it, and the next
    // update is compared with it.
    MprisState state;
    std::vector<std::string> mime_types;
};

// Function-local static, so the Service exists from first use until process exit and is never
// copied.
Service& service() {
    static Service s;
    return s;
}

// Returns a floating GVariant, so g_variant_builder_add or the GDBus getter consumes it without an
// explicit unref.
GVariant* string_array(const std::vector<std::string>& items) {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
    for (const std::string& item : items) g_variant_builder_add(&b, "s", item.c_str());
    return g_variant_builder_end(&b);
}

// With no track, only mpris:trackid is sent (as kNoTrack). A non-empty track_id must be a valid
// D-Bus object path, or g_variant_new_object_path rejects it. xesam:artist is a list in MPRIS, so
// the single artist is wrapped in a one-element array.
GVariant* metadata(const MprisState& st) {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
    const std::string id = st.track_id.empty() ? kNoTrack : st.track_id;
    g_variant_builder_add(&b, "{sv}", "mpris:trackid", g_variant_new_object_path(id.c_str()));
    if (!st.track_id.empty()) {
        if (st.length_us > 0) g_variant_builder_add(&b, "{sv}", "mpris:length", g_variant_new_int64(st.length_us));
        g_variant_builder_add(&b, "{sv}", "xesam:title", g_variant_new_string(st.title.c_str()));
        if (!st.artist.empty()) {
            const std::vector<std::string> artists{st.artist};
            g_variant_builder_add(&b, "{sv}", "xesam:artist", string_array(artists));
        }
        if (!st.album.empty()) g_variant_builder_add(&b, "{sv}", "xesam:album", g_variant_new_string(st.album.c_str()));
        if (!st.url.empty()) g_variant_builder_add(&b, "{sv}", "xesam:url", g_variant_new_string(st.url.c_str()));
    }
    return g_variant_builder_end(&b);
}

// Position is not kept in MprisState: it is asked of the player at each read, and is 0 when no
// handler is set.
std::int64_t position_now() {
    const Service& s = service();
    return s.handlers.position_us ? s.handlers.position_us() : 0;
}

// Returns a new floating value, or nullptr for a name it does not know. Any interface other than
// the root interface is treated as the player interface.
GVariant* property(const std::string& iface, const std::string& name) {
    const Service& s = service();
    const MprisState& st = s.state;
    if (iface == kRootInterface) {
        if (name == "CanQuit" || name == "CanRaise") return g_variant_new_boolean(TRUE);
        if (name == "HasTrackList") return g_variant_new_boolean(FALSE);
        if (name == "Identity") return g_variant_new_string("Tunelark");
        if (name == "DesktopEntry") return g_variant_new_string("tunelark");
        if (name == "SupportedUriSchemes") return string_array({"file", "http", "https"});
        if (name == "SupportedMimeTypes") return string_array(s.mime_types);
        return nullptr;
    }
    if (name == "PlaybackStatus") return g_variant_new_string(st.playback_status.c_str());
    if (name == "Rate") return g_variant_new_double(st.rate);
    if (name == "MinimumRate") return g_variant_new_double(st.minimum_rate);
    if (name == "MaximumRate") return g_variant_new_double(st.maximum_rate);
    if (name == "Shuffle") return g_variant_new_boolean(st.shuffle);
    if (name == "Metadata") return metadata(st);
    if (name == "Volume") return g_variant_new_double(st.volume);
    if (name == "Position") return g_variant_new_int64(position_now());
    if (name == "CanGoNext") return g_variant_new_boolean(st.can_go_next);
    if (name == "CanGoPrevious") return g_variant_new_boolean(st.can_go_previous);
    if (name == "CanPlay") return g_variant_new_boolean(st.can_play);
    if (name == "CanPause") return g_variant_new_boolean(st.can_pause);
    if (name == "CanSeek") return g_variant_new_boolean(st.can_seek);
    if (name == "CanControl") return g_variant_new_boolean(TRUE);
    return nullptr;
}

// GDBus dispatches only the methods listed in kIntrospection, so the final branch receives exactly
// the eight command names.
void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar* iface, const gchar* method,
               GVariant* params, GDBusMethodInvocation* invocation, gpointer) {
    Service& s = service();
    const std::string m = method;
    // Answer first: a handler may run a modal loop (a message box) or end the program.
    if (m == "Seek") {
        gint64 offset = 0;
        g_variant_get(params, "(x)", &offset);
        g_dbus_method_invocation_return_value(invocation, nullptr);
        if (s.handlers.seek) s.handlers.seek(offset);
    } else if (m == "SetPosition") {
        const gchar* track = nullptr;
        gint64 pos = 0;
        // The "&" formats give pointers into params, which belongs to the invocation. Returning
        // the value releases the invocation, so the strings are copied into std::string first.
        g_variant_get(params, "(&ox)", &track, &pos);
        const std::string track_id = track ? track : "";
        g_dbus_method_invocation_return_value(invocation, nullptr);
        if (s.handlers.set_position) s.handlers.set_position(track_id, pos);
    } else if (m == "OpenUri") {
        const gchar* uri = nullptr;
        g_variant_get(params, "(&s)", &uri);
        const std::string text = uri ? uri : "";
        g_dbus_method_invocation_return_value(invocation, nullptr);
        if (s.handlers.open_uri) s.handlers.open_uri(text);
    } else {
        // Raise, Quit, Play, Pause, PlayPause, Stop, Next and Previous all land here. Each is
        // answered before the command handler runs.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        if (s.handlers.command) s.handlers.command(m);
    }
    (void)iface;
}

GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar* iface, const gchar* name, GError** error,
                 gpointer) {
    GVariant* v = property(iface, name);
    // A null value with the error set makes GDBus return UnknownProperty to the caller.
    if (!v) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", name);
    return v;
}

// Only the three readwrite properties are accepted, and only with the matching type. The stored
// state is left alone: the new value appears only when the player calls mpris_service_update,
// which then emits PropertiesChanged.
gboolean on_set(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GVariant* value,
                GError** error, gpointer) {
    Service& s = service();
    const std::string n = name;
    if (n == "Volume" && g_variant_is_of_type(value, G_VARIANT_TYPE_DOUBLE)) {
        if (s.handlers.set_volume) s.handlers.set_volume(g_variant_get_double(value));
        return TRUE;
    }
    if (n == "Rate" && g_variant_is_of_type(value, G_VARIANT_TYPE_DOUBLE)) {
        if (s.handlers.set_rate) s.handlers.set_rate(g_variant_get_double(value));
        return TRUE;
    }
    if (n == "Shuffle" && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) {
        if (s.handlers.set_shuffle) s.handlers.set_shuffle(g_variant_get_boolean(value));
        return TRUE;
    }
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_PROPERTY_READ_ONLY, "Property %s cannot be set", name);
    return FALSE;
}

// One vtable serves both registrations; the interface name passed to each callback tells them
// apart.
const GDBusInterfaceVTable kVTable = {on_method, on_get, on_set, {nullptr}};

// RequestName with DO_NOT_QUEUE: true when we are the primary owner now.
bool request_name(GDBusConnection* bus, const std::string& name) {
    // A blocking call with a 2000 ms timeout. A null reply (error or timeout) counts as not owning
    // the name.
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", name.c_str(), 4u), G_VARIANT_TYPE("(u)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (!reply) return false;
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    return result == 1 || result == 4;   // primary owner, or already the owner
}

// Reads the current value of each name through property(), so s.state must already hold the new
// state. Names property() does not know are left out of the dictionary. The invalidated list is
// always empty. The flush sends the signal before the call returns instead of waiting for the main
// loop.
void emit_changed(const char* iface, const std::vector<std::string>& names) {
    Service& s = service();
    if (!s.bus || names.empty()) return;
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
    for (const std::string& n : names)
        if (GVariant* v = property(iface, n)) g_variant_builder_add(&b, "{sv}", n.c_str(), v);
    GVariantBuilder invalidated;
    g_variant_builder_init(&invalidated, G_VARIANT_TYPE("as"));
    g_dbus_connection_emit_signal(s.bus, nullptr, kObjectPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                                  g_variant_new("(sa{sv}as)", iface, &b, &invalidated), nullptr);
    g_dbus_connection_flush_sync(s.bus, nullptr, nullptr);
}

}  // namespace

// A second call while the service is running returns true and keeps the first call's handlers and
// MIME types.
bool mpris_service_start(MprisHandlers handlers, const std::string& bus_name, std::vector<std::string> mime_types) {
    Service& s = service();
    if (s.bus) return true;
    // Only a bus that runs already: no address and no user bus socket would make GLib start a
    // bus of its own, which would outlive the player.
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // A user bus counts only when $XDG_RUNTIME_DIR is non-empty and <runtime>/bus exists.
    const bool user_bus = runtime && *runtime && ::access((std::string(runtime) + "/bus").c_str(), F_OK) == 0;
    if (!(address && *address) && !user_bus) return false;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return false;
    // A connection from g_bus_get_sync exits the process by default when the bus closes; this
    // turns that off.
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    s.node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    s.handlers = std::move(handlers);
    s.mime_types = std::move(mime_types);
    // Resetting the state makes the first update compare against the defaults, so everything that
    // differs from them is announced.
    s.state = MprisState{};
    s.root_id = g_dbus_connection_register_object(bus, kObjectPath, s.node->interfaces[0], &kVTable, nullptr,
                                                  nullptr, nullptr);
    s.player_id = g_dbus_connection_register_object(bus, kObjectPath, s.node->interfaces[1], &kVTable, nullptr,
                                                    nullptr, nullptr);
    // Set before the name requests so that mpris_service_stop, called on failure below, sees a
    // running service and cleans up the registrations.
    s.bus = bus;
    std::string name = bus_name;
    if (!request_name(bus, name)) {
        // For example, a taken "org.mpris.MediaPlayer2.x" makes process 1234 try
        // "org.mpris.MediaPlayer2.x.instance1234".
        name = bus_name + ".instance" + std::to_string(::getpid());
        if (!request_name(bus, name)) name.clear();
    }
    s.name = name;
    if (name.empty()) {
        // Neither name could be claimed: the object is unregistered and the connection dropped, so
        // no half-started service remains.
        mpris_service_stop();
        return false;
    }
    return true;
}

void mpris_service_stop() {
    Service& s = service();
    if (!s.bus) return;
    if (s.root_id) g_dbus_connection_unregister_object(s.bus, s.root_id);
    if (s.player_id) g_dbus_connection_unregister_object(s.bus, s.player_id);
    if (!s.name.empty()) {
        GVariant* reply = g_dbus_connection_call_sync(s.bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "ReleaseName",
                                                      g_variant_new("(s)", s.name.c_str()), nullptr,
                                                      G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        if (reply) g_variant_unref(reply);
    }
    g_object_unref(s.bus);
    if (s.node) g_dbus_node_info_unref(s.node);
    // Replacing the whole Service clears the handlers and the name too, so mpris_service_name
    // answers empty and a later start begins from scratch.
    s = Service{};
}

std::string mpris_service_name() { return service().name; }

void mpris_service_update(const MprisState& next) {
    Service& s = service();
    if (!s.bus) return;
    // The state is stored before emit_changed runs, because emit_changed reads the new values back
    // through property().
    const MprisState before = s.state;
    s.state = next;
    std::vector<std::string> changed;
    if (before.playback_status != next.playback_status) changed.push_back("PlaybackStatus");
    // The six track fields together form the single Metadata property: a change in only the title
    // still resends the whole Metadata dictionary.
    if (before.track_id != next.track_id || before.length_us != next.length_us || before.title != next.title ||
        before.artist != next.artist || before.album != next.album || before.url != next.url)
        changed.push_back("Metadata");
    if (before.volume != next.volume) changed.push_back("Volume");
    if (before.shuffle != next.shuffle) changed.push_back("Shuffle");
    if (before.rate != next.rate) changed.push_back("Rate");
    if (before.minimum_rate != next.minimum_rate) changed.push_back("MinimumRate");
    if (before.maximum_rate != next.maximum_rate) changed.push_back("MaximumRate");
    if (before.can_go_next != next.can_go_next) changed.push_back("CanGoNext");
    if (before.can_go_previous != next.can_go_previous) changed.push_back("CanGoPrevious");
    if (before.can_play != next.can_play) changed.push_back("CanPlay");
    if (before.can_pause != next.can_pause) changed.push_back("CanPause");
    if (before.can_seek != next.can_seek) changed.push_back("CanSeek");
    // When nothing differs, changed is empty and emit_changed sends nothing. Position never
    // appears here; jumps in position are reported through mpris_service_seeked.
    emit_changed(kPlayerInterface, changed);
}

void mpris_service_seeked(std::int64_t position_us) {
    Service& s = service();
    if (!s.bus) return;
    // Clients do not expect PropertiesChanged for Position, so this signal is how they learn of a
    // jump. It is flushed at once like PropertiesChanged.
    g_dbus_connection_emit_signal(s.bus, nullptr, kObjectPath, kPlayerInterface, "Seeked",
                                  g_variant_new("(x)", static_cast<gint64>(position_us)), nullptr);
    g_dbus_connection_flush_sync(s.bus, nullptr, nullptr);
}

}  // namespace tl
