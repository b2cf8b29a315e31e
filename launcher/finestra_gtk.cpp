// The native window on Linux: GTK 3 with a WebKitGTK web view, built as the
// module the launcher loads when it opens a window.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <string>

#include "launcher/finestra.h"

namespace velisca::launcher {

namespace {

struct Contesto {
    std::string base;  // the service's address: pages under it stay in the window
    ApriNelBrowser browser = nullptr;
    GtkWindow* finestra = nullptr;
    WebKitWebView* vista = nullptr;
};

gboolean al_segnale(gpointer) {
    gtk_main_quit();
    return G_SOURCE_CONTINUE;
}

bool interno(const Contesto& c, const std::string& uri) {
    if (uri.compare(0, c.base.size(), c.base) != 0) return false;
    if (uri.size() == c.base.size()) return true;
    const char dopo = uri[c.base.size()];
    return dopo == '/' || dopo == '?' || dopo == '#';
}

bool per_il_browser(const std::string& uri) {
    return uri.rfind("http://", 0) == 0 || uri.rfind("https://", 0) == 0 || uri.rfind("mailto:", 0) == 0;
}

// The window shows only the service's pages: other web addresses go to the
// system browser, anything else (file:, custom schemes) is refused.
gboolean decidi(WebKitWebView* vista, WebKitPolicyDecision* d, WebKitPolicyDecisionType tipo, gpointer dati) {
    const auto& c = *static_cast<const Contesto*>(dati);
    if (tipo != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && tipo != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    WebKitNavigationAction* azione =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(d));
    WebKitURIRequest* richiesta = webkit_navigation_action_get_request(azione);
    const char* u = webkit_uri_request_get_uri(richiesta);
    const std::string uri = u ? u : "";
    if (interno(c, uri)) {
        if (tipo == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
        // A page of ours asked for a new window: show it in this one.
        webkit_policy_decision_ignore(d);
        webkit_web_view_load_request(vista, richiesta);
        return TRUE;
    }
    // Downloads made by the page (blob:, data:) and inner frames stay as they are.
    if (uri.rfind("blob:", 0) == 0 || uri.rfind("data:", 0) == 0 || uri == "about:blank") return FALSE;
    if (per_il_browser(uri) && webkit_navigation_action_is_user_gesture(azione)) c.browser(uri);
    webkit_policy_decision_ignore(d);
    return TRUE;
}

void web_process_finito(WebKitWebView* vista, WebKitWebProcessTerminationReason motivo, gpointer) {
    // A crashed page comes back instead of leaving a blank window.
    if (motivo == WEBKIT_WEB_PROCESS_CRASHED || motivo == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT)
        webkit_web_view_reload(vista);
}

// Downloads (redacted PDFs, batch ZIPs, masked texts): the user picks where.
struct Scaricamento {
    WebKitDownload* download;
    GtkFileChooserNative* dialogo;
};

void risposta_salva(GtkNativeDialog* dialogo, gint risposta, gpointer dati) {
    auto* s = static_cast<Scaricamento*>(dati);
    if (risposta == GTK_RESPONSE_ACCEPT) {
        gchar* percorso = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialogo));
        if (percorso) {
            webkit_download_set_allow_overwrite(s->download, TRUE);
            webkit_download_set_destination(s->download, percorso);
            g_free(percorso);
        } else {
            webkit_download_cancel(s->download);
        }
    } else {
        webkit_download_cancel(s->download);
    }
    g_object_unref(s->download);
    g_object_unref(s->dialogo);
    delete s;
}

gboolean decidi_destinazione(WebKitDownload* download, gchar* suggerito, gpointer dati) {
    auto& c = *static_cast<Contesto*>(dati);
    GtkFileChooserNative* dialogo =
        gtk_file_chooser_native_new("Salva il file", c.finestra, GTK_FILE_CHOOSER_ACTION_SAVE, "_Salva", "_Annulla");
    GtkFileChooser* scelta = GTK_FILE_CHOOSER(dialogo);
    gtk_file_chooser_set_do_overwrite_confirmation(scelta, TRUE);
    const char* cartella = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    gtk_file_chooser_set_current_folder(scelta, cartella ? cartella : g_get_home_dir());
    if (suggerito && *suggerito) {
        gchar* nome = g_path_get_basename(suggerito);
        gtk_file_chooser_set_current_name(scelta, nome);
        g_free(nome);
    }
    auto* s = new Scaricamento{WEBKIT_DOWNLOAD(g_object_ref(download)), dialogo};
    g_signal_connect(dialogo, "response", G_CALLBACK(risposta_salva), s);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialogo), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialogo));
    return TRUE;  // the destination comes with the dialog's answer
}

void download_iniziato(WebKitWebContext*, WebKitDownload* download, gpointer dati) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(decidi_destinazione), dati);
}

bool mostra(const Finestra& f, ApriNelBrowser browser) {
    // The process keeps the C locale for numbers and formats: the service's
    // threads are already running and parse and print numbers.
    gtk_disable_setlocale();
    g_set_prgname("velisca");
    if (!gtk_init_check(nullptr, nullptr)) return false;
    g_set_application_name(f.titolo.c_str());

    Contesto c;
    c.base = f.url.substr(0, f.url.find('#'));  // the token's fragment is no part of the address
    c.browser = browser;
    while (!c.base.empty() && c.base.back() == '/') c.base.pop_back();

    GtkWidget* vista = webkit_web_view_new();
    if (!vista) return false;
    c.vista = WEBKIT_WEB_VIEW(vista);
    GtkWidget* finestra = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    c.finestra = GTK_WINDOW(finestra);
    gtk_window_set_title(c.finestra, f.titolo.c_str());
    gtk_window_set_default_size(c.finestra, f.larghezza, f.altezza);
    gtk_widget_set_size_request(finestra, f.larghezza_minima, f.altezza_minima);
    if (!f.icona.empty() && g_file_test(f.icona.c_str(), G_FILE_TEST_IS_REGULAR)) {
        GError* errore = nullptr;  // an icon that does not load leaves the toolkit's own
        if (!gtk_window_set_icon_from_file(c.finestra, f.icona.c_str(), &errore)) g_clear_error(&errore);
    }

    WebKitSettings* impostazioni = webkit_web_view_get_settings(c.vista);
    // The page's copy buttons write the masked text to the clipboard.
    webkit_settings_set_javascript_can_access_clipboard(impostazioni, TRUE);
    g_signal_connect(vista, "decide-policy", G_CALLBACK(decidi), &c);
    g_signal_connect(vista, "web-process-terminated", G_CALLBACK(web_process_finito), nullptr);
    g_signal_connect(webkit_web_view_get_context(c.vista), "download-started", G_CALLBACK(download_iniziato), &c);
    g_signal_connect(finestra, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    const guint termina = g_unix_signal_add(SIGTERM, al_segnale, nullptr);
    const guint interrompi = g_unix_signal_add(SIGINT, al_segnale, nullptr);

    gtk_container_add(GTK_CONTAINER(finestra), vista);
    webkit_web_view_load_uri(c.vista, f.url.c_str());
    gtk_widget_show_all(finestra);
    gtk_widget_grab_focus(vista);
    gtk_main();

    g_source_remove(termina);
    g_source_remove(interrompi);
    return true;
}

}  // namespace

}  // namespace velisca::launcher

// The entry point the launcher looks up, of the type FunzioneFinestra.
extern "C" __attribute__((visibility("default"))) bool velisca_mostra_finestra(
    const velisca::launcher::Finestra& f, velisca::launcher::ApriNelBrowser browser) {
    return velisca::launcher::mostra(f, browser);
}
