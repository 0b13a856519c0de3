// macOS: a Cocoa window holding a WKWebView. The page reaches the save
// bridge as window.velmora.save_m3u(source, suggestedName), a Promise that
// settles with the bridge's answer object.
#include "launcher/window.h"

#include "launcher/save_export.h"

#import <Cocoa/Cocoa.h>
#import <UniformTypeIdentifiers/UniformTypeIdentifiers.h>
#import <WebKit/WebKit.h>

#include <optional>
#include <string>

namespace {

NSString* const RELOAD_KEYS = @"if (!window.__velmoraReloadBound) { window.__velmoraReloadBound = true;"
                               " window.addEventListener('keydown', function (e) {"
                               " var r = (e.ctrlKey || e.metaKey) && (e.key === 'r' || e.key === 'R');"
                               " if (r || e.key === 'F5') { e.preventDefault(); location.reload(); } }, true); }";
NSString* const BRIDGE = @"window.velmora = Object.freeze({ save_m3u: function (source, suggestedName) {"
                          " return window.webkit.messageHandlers.velmora.postMessage({ source: String(source == null ? '' : source),"
                          " suggested_name: String(suggestedName == null ? '' : suggestedName) }); } });";

}  // namespace

@interface VelmoraShell : NSObject <NSWindowDelegate, WKScriptMessageHandlerWithReply, WKNavigationDelegate>
@property(strong) NSWindow* window;
@property(strong) WKWebView* view;
@property(copy) NSString* origin;
@end

@implementation VelmoraShell

- (void)windowWillClose:(NSNotification*)notification {
    [NSApp stop:nil];
}

- (void)userContentController:(WKUserContentController*)controller
      didReceiveScriptMessage:(WKScriptMessage*)message
                 replyHandler:(void (^)(id, NSString*))replyHandler {
    if (![message.frameInfo.request.URL.absoluteString hasPrefix:self.origin]) {
        replyHandler(@{@"error" : @"PermissionError: not the app's own page"}, nil);
        return;
    }
    NSDictionary* body = [message.body isKindOfClass:[NSDictionary class]] ? message.body : @{};
    NSString* source = [body[@"source"] isKindOfClass:[NSString class]] ? body[@"source"] : @"";
    NSString* name = [body[@"suggested_name"] isKindOfClass:[NSString class]] ? body[@"suggested_name"] : @"";
    NSWindow* window = self.window;
    velmora::launcher::SaveChooser chooser;
    if (window) chooser = [window](const std::string& initial) -> std::optional<std::string> {
        NSSavePanel* panel = [NSSavePanel savePanel];
        panel.nameFieldStringValue = [NSString stringWithUTF8String:initial.c_str()];
        panel.allowedContentTypes = @[ [UTType typeWithFilenameExtension:@"m3u"], [UTType typeWithFilenameExtension:@"m3u8"] ];
        panel.allowsOtherFileTypes = YES;
        if ([panel runModal] != NSModalResponseOK || !panel.URL) return std::nullopt;
        return std::string(panel.URL.path.UTF8String);
    };
    const std::string answer = velmora::launcher::save_m3u(chooser, source.UTF8String, name.UTF8String);
    NSData* data = [NSData dataWithBytes:answer.data() length:answer.size()];
    replyHandler([NSJSONSerialization JSONObjectWithData:data options:0 error:nil], nil);
}

- (void)webView:(WKWebView*)webView
    decidePolicyForNavigationAction:(WKNavigationAction*)action
                    decisionHandler:(void (^)(WKNavigationActionPolicy))decisionHandler {
    NSURL* url = action.request.URL;
    if ([url.absoluteString hasPrefix:self.origin]) {
        decisionHandler(WKNavigationActionPolicyAllow);
        return;
    }
    decisionHandler(WKNavigationActionPolicyCancel);
    if ([url.scheme isEqualToString:@"http"] || [url.scheme isEqualToString:@"https"])
        [[NSWorkspace sharedWorkspace] openURL:url];
}

@end

namespace velmora::launcher {

bool window_available() { return true; }

void run_window(const std::string& url) {
    @autoreleasepool {
        [NSApplication sharedApplication];
        [NSApp setActivationPolicy:NSApplicationActivationPolicyRegular];
        VelmoraShell* shell = [VelmoraShell new];
        NSString* address = [NSString stringWithUTF8String:url.c_str()];
        shell.origin = address;  // with its closing "/", so no other port matches the prefix

        WKWebViewConfiguration* config = [WKWebViewConfiguration new];
        for (NSString* source in @[ RELOAD_KEYS, BRIDGE ])
            [config.userContentController
                addUserScript:[[WKUserScript alloc] initWithSource:source
                                                     injectionTime:WKUserScriptInjectionTimeAtDocumentStart
                                                  forMainFrameOnly:YES]];
        [config.userContentController addScriptMessageHandlerWithReply:shell
                                                          contentWorld:WKContentWorld.pageWorld
                                                                  name:@"velmora"];
        shell.window = [[NSWindow alloc]
            initWithContentRect:NSMakeRect(0, 0, 1320, 860)
                      styleMask:NSWindowStyleMaskTitled | NSWindowStyleMaskClosable | NSWindowStyleMaskMiniaturizable |
                                NSWindowStyleMaskResizable
                        backing:NSBackingStoreBuffered
                          defer:NO];
        shell.window.title = @"Velmora \u2014 Beta";
        shell.window.minSize = NSMakeSize(960, 640);
        shell.window.delegate = shell;
        shell.view = [[WKWebView alloc] initWithFrame:shell.window.contentView.bounds configuration:config];
        shell.view.navigationDelegate = shell;
        shell.window.contentView = shell.view;
        [shell.view loadRequest:[NSURLRequest requestWithURL:[NSURL URLWithString:address]]];
        [shell.window center];
        [shell.window makeKeyAndOrderFront:nil];
        [NSApp activateIgnoringOtherApps:YES];
        [NSApp run];
        shell.window = nil;
    }
}

}  // namespace velmora::launcher
