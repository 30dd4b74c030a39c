// The engine object: each queued operation reaches its handler with its arguments in place, the
// add-on objects pass to the engine, and the current call is handed out as a copy.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "engine/messaging_engine_impl.h"
#include "engine/tests/offline_params.h"
#include "engine/tests/recording_callback.h"
#include "testing/support/temp_root.h"

using engine_test::Narrow;
using velmo::test::WaitUntil;

namespace {

// Writes the handler slot and the command's members.
class RecordingHandler : public ICommandHandler {
public:
    // The line written by the latest handler call. The test clears it before each command, so a
    // command that reaches no handler leaves it empty and cannot pass on the previous line.
    std::string last;

    // Writes the number of objects the command holds, which shows that the caller's vector
    // contents arrived with it.
    void OnSendClientNotification(CSendClientNotificationCommand* c) override {
        last = "SendClientNotification " + std::to_string(c->first) + " " + std::to_string(c->kind) + " " +
               std::to_string(c->holder.objects.size());
    }
    // Both pairs are written element by element, so swapped pairs or swapped halves change the
    // line.
    void OnSendViewSize(CSendViewSizeCommand* c) override {
        last = "SendViewSize " + std::to_string(c->first[0]) + "," + std::to_string(c->first[1]) + " " +
               std::to_string(c->second[0]) + "," + std::to_string(c->second[1]) + " " + std::to_string(c->flag);
    }
    void OnFileTransferResume(CFileTransferResumeCommand* c) override {
        last = "Resume " + std::to_string(c->transferId);
    }
    void OnFileTransferPause(CFileTransferPauseCommand* c) override { last = "Pause " + std::to_string(c->transferId); }
    void OnFileTransferCancel(CFileTransferCancelCommand* c) override {
        last = "Cancel " + std::to_string(c->transferId);
    }
    void OnFileTransferAccept(CFileTransferAcceptCommand* c) override {
        // The flag is written as 1 or 0 by to_string, since a bool is promoted to int.
        last = "Accept " + Narrow(c->transfer.fileName) + " " + std::to_string(c->accept);
    }
    void OnFileTransferStart(CFileTransferStartCommand* c) override { last = "Start " + Narrow(c->transfer.fileName); }
    void OnSendChunk(CSendChunkEvent* e) override { last = "SendChunk " + std::to_string(e->transferId); }
    void OnTypingNotificationEvent(CTypingNotificationEvent* e) override {
        last = "Typing " + std::to_string(e->kind) + " " + Narrow(e->peer) + " " + std::to_string(e->state);
    }
    void OnGPSState(CGPSStateCommand* c) override { last = "GPSState " + std::to_string(c->value); }
    void OnGPSPosition(CGPSPositionCommand* c) override {
        last = "GPSPosition " + std::to_string(c->values[0]) + "," + std::to_string(c->values[1]) + "," +
               std::to_string(c->values[2]) + "," + std::to_string(c->values[3]);
    }
    // The queue test has no case for this handler or for the login, registration and data events
    // below. Should a command be sent to one of them by mistake, its name appears in the failed
    // comparison.
    void OnScheduledAction(CScheduledAction*) override { last = "ScheduledAction"; }
    void OnFatalError(CEventFatalError* e) override { last = "FatalError " + std::to_string(e->code); }
    void OnLoginFailed(CLoginFailedEvent*) override { last = "LoginFailed"; }
    void OnLoginSucceeded(CLoginSucceededEvent*) override { last = "LoginSucceeded"; }
    void OnRegistrationFailure(CRegistrationFailureEvent*) override { last = "RegistrationFailure"; }
    void OnRegistrationSuccess(CRegistrationSuccessEvent*) override { last = "RegistrationSuccess"; }
    void OnDataReceivingError(CEventDataReceivingError*) override { last = "DataReceivingError"; }
    void OnDataReceived(CEventDataReceived*) override { last = "DataReceived"; }
    void OnSetPrivacyValue(CSetPrivacyValueCommand* c) override { last = "Privacy " + std::to_string(c->value); }
    void OnSendMediaChannel(CSendMediaChannelCommand* c) override {
        last = "SendMediaChannel " + std::to_string(c->value) + " " + std::to_string(c->holder.objects.size());
    }
    void OnRequestMediaChannelMessage(CRequestMediaChannelMessageCommand* c) override {
        last = "RequestMessage " + std::to_string(c->channelId) + " " + std::to_string(c->value);
    }
    // The two numbers are read through the command's accessors rather than from fields, so this
    // line also checks that each comes back whole and apart from the other.
    void OnMediaChannelSubscribe(CMediaChannelSubscribeCommand* c) override {
        last = "Subscribe " + std::to_string(c->ChannelId()) + " " + std::to_string(c->Value()) + " " +
               Narrow(c->first) + " " + Narrow(c->second);
    }
    void OnPhoneNumberValidated(CPhoneNumberValidatedCommand* c) override {
        last = "PhoneValidated " + Narrow(c->text);
    }
    void OnSendChat(CSendChatCommand* c) override {
        last = "SendChat " + std::to_string(c->kind) + " " + Narrow(c->recipient) + " " + Narrow(c->text);
    }
    // The fields are labelled because the engine call takes the state before the service, while
    // this line prints the service first. Without the labels a swap would be hard to tell from the
    // intended order.
    void OnServiceStateChange(CServiceStateChangeCommand* c) override {
        last = "ServiceState service=" + std::to_string(c->service) + " state=" + std::to_string(c->state) + " " +
               Narrow(c->name) + " " + Narrow(c->password);
    }
    void OnRemoveContact(CRemoveContactCommand* c) override { last = "RemoveContact " + Narrow(c->text); }
    void OnAddContact(CAddContactCommand* c) override { last = "AddContact " + Narrow(c->text); }
    void OnSearchContact(CSearchContactCommand* c) override { last = "Search " + Narrow(c->text); }
    void OnDownloadAudioFile(CDownloadAudioFileCommand* c) override {
        last = "DownloadAudio " + std::to_string(c->fileId) + " " + Narrow(c->path);
    }
    void OnSetConnectionType(CSetConnectionTypeCommand* c) override {
        last = "ConnectionType " + std::to_string(c->value);
    }
    void OnCancelAll(CCancelAllCommand*) override { last = "CancelAll"; }
    void OnRejectContact(CRejectContactCommand* c) override { last = "Reject " + Narrow(c->text); }
    void OnAcceptContact(CAcceptContactCommand* c) override { last = "AcceptContact " + Narrow(c->text); }
    void OnStatusChange(CStatusChangeCommand* c) override { last = "Status " + std::to_string(c->value); }
    void OnHangup(CHangupCommand*) override { last = "Hangup"; }
    void OnAnswer(CAnswerCommand*) override { last = "Answer"; }
    void OnDial(CDialCommand* c) override { last = "Dial " + std::to_string(c->callType) + " " + Narrow(c->number); }
    void OnInactivity(CInactivityCommand* c) override { last = "Inactivity " + std::to_string(c->inactive); }
    void OnDisconnect(CDisconnectCommand*) override { last = "Disconnect"; }
    void OnConnect(CConnectCommand* c) override {
        last = "Connect " + Narrow(c->userId) + " " + Narrow(c->nick) + " " + Narrow(c->password);
    }
    // Five arguments, four of them strings of the same type: the compiler would accept them in any
    // order, so the order in this line is the check.
    void OnRegister(CRegisterCommand* c) override {
        last = "Register " + std::to_string(c->kind) + " " + Narrow(c->userId) + " " + Narrow(c->nick) + " " +
               Narrow(c->password) + " " + Narrow(c->email);
    }
};

}  // namespace

// Each engine operation is called, its command popped by hand and executed against the recording
// handler. This covers the whole path from public argument to handler field on the test's own
// thread.
TEST(MessagingEngine, QueuedOperationsReachTheirHandlers) {
    engine_test::RecordingCallback callback;
    CMessagingEngine engine(&callback);  // not initialised: the commands stay queued for inspection
    FileTransferInfo transfer;
    transfer.fileName = u"f.txt";
    // Created with new and passed as raw pointers, since the engine takes them over from the
    // vector. The vectors must be empty after the calls, or two sides would hold the same objects.
    std::vector<MediaChannelParameter*> objects{new MediaChannelParameterText, new MediaChannelParameterInt};
    std::vector<MediaChannelParameter*> notification{new MediaChannelParameterBinary};
    // The call is stored and runs only when the loop reaches it, so the queue holds one command at
    // a time. The lambdas capture by reference, so the engine, the transfer and the vectors must
    // outlive the table.
    struct Case {
        std::function<void()> call;
        std::string expected;
    };
    // The arguments within a call differ so that an exchange shows in the line. Some test the
    // width or sign: 0xBEEF must arrive as 48879, 0xFFFF as 65535 and not -1, and the negative
    // position values unchanged. The last case enters through the protocol instead of the engine,
    // as errors do not start from a public call.
    const Case cases[] = {
        {[&] { engine.Register(2, u"id", u"nick", u"pw", u"a@b"); }, "Register 2 id nick pw a@b"},
        {[&] { engine.Connect(u"id", u"nick", u"pw"); }, "Connect id nick pw"},
        {[&] { engine.Disconnect(); }, "Disconnect"},
        {[&] { engine.Answer(); }, "Answer"},
        {[&] { engine.Dial(7, u"+123"); }, "Dial 7 +123"},
        {[&] { engine.Hangup(); }, "Hangup"},
        {[&] { engine.AddContact(u"a"); }, "AddContact a"},
        {[&] { engine.RemoveContact(u"b"); }, "RemoveContact b"},
        {[&] { engine.AcceptContact(u"c"); }, "AcceptContact c"},
        {[&] { engine.RejectContact(u"d"); }, "Reject d"},
        {[&] { engine.SearchContact(u"e"); }, "Search e"},
        {[&] { engine.ChangeStatus(2); }, "Status 2"},
        {[&] { engine.SendChat(1, u"to", u"hi"); }, "SendChat 1 to hi"},
        {[&] { engine.CancelAll(); }, "CancelAll"},
        {[&] { engine.DownloadAudioFile(3, u"ring.mp3"); }, "DownloadAudio 3 ring.mp3"},
        {[&] { engine.SetInactivity(true); }, "Inactivity 1"},
        {[&] { engine.ChangeServiceState(2, 6, u"n", u"p"); }, "ServiceState service=6 state=2 n p"},
        {[&] { engine.SetConnectionType(4); }, "ConnectionType 4"},
        {[&] { engine.NotifyPhoneNumberValidated(u"555"); }, "PhoneValidated 555"},
        {[&] { engine.SubscribeMediaChannel(0xBEEF, 0xA5, u"u", u"p"); }, "Subscribe 48879 165 u p"},
        {[&] { engine.RequestMediaChannelMessage(0xFFFF, -1); }, "RequestMessage 65535 -1"},
        {[&] { engine.SendMediaChannel(9, objects); }, "SendMediaChannel 9 2"},
        {[&] { engine.SendClientNotification(8, 3, notification); }, "SendClientNotification 8 3 1"},
        {[&] { engine.SendTypingNotification(5, u"peer", 1); }, "Typing 5 peer 1"},
        {[&] { engine.SetPrivacyValue(6); }, "Privacy 6"},
        {[&] { engine.SetGPSState(3); }, "GPSState 3"},
        {[&] { engine.SendGPSPosition(1, -2, 3, -4); }, "GPSPosition 1,-2,3,-4"},
        {[&] {
             engine.SendViewSize({1, 2}, {3, 4}, 5);
         },
         "SendViewSize 1,2 3,4 5"},
        {[&] { engine.StartFileTransfer(transfer); }, "Start f.txt"},
        {[&] { engine.PauseFileTransfer(4); }, "Pause 4"},
        {[&] { engine.ResumeFileTransfer(5); }, "Resume 5"},
        {[&] { engine.CancelFileTransfer(6); }, "Cancel 6"},
        {[&] { engine.AcceptFileTransfer(transfer, true); }, "Accept f.txt 1"},
        {[&] { engine.GetProtocol().ReportError(-10); }, "FatalError -10"},
    };
    RecordingHandler handler;
    for (const Case& c : cases) {
        c.call();
        // Pop hands out a raw pointer, and the unique_ptr frees the command at the end of the
        // round. A call that queued nothing gives null and stops the test with the expected line
        // as its message.
        std::unique_ptr<CCommand> command(engine.GetProtocol().GetQueue().Pop());
        ASSERT_NE(command, nullptr) << c.expected;
        handler.last.clear();
        // The command picks its own handler method, so a wrong pairing of command and handler
        // shows here as well as wrong fields.
        command->Execute(&handler);
        EXPECT_EQ(handler.last, c.expected);
    }
    EXPECT_TRUE(objects.empty());  // the engine took the objects
    EXPECT_TRUE(notification.empty());
    // Route requests go to the audio device on the worker and answer at once.
    EXPECT_TRUE(engine.SetCurrentOutputDevice(OUTPUT_EARPIECE));
    // Like the call before it, this returns true although the engine has no worker running yet, so
    // the answer says that the request was queued and not that the route changed.
    EXPECT_TRUE(engine.EnsureBluetoothState());
    // The loop popped one command per call, so the two left are the route requests. A higher count
    // would mean that some operation above had queued more than one.
    EXPECT_EQ(engine.GetProtocol().GetQueue().GetCount(), 2u);
}

// Starts a real engine, so calls begin and end on its worker while this thread and a reader ask
// for the current call. GetActiveCall gives the caller an object of its own, which stays valid
// after the engine has dropped the call.
TEST(MessagingEngine, ActiveCallIsHandedOutAsACopy) {
    engine_test::RecordingCallback callback;
    IMessagingEngine* engine = NewMessagingEngine(&callback);
    // The interface does not offer the protocol, which the test needs to ring and end calls
    // without a server. The cast relies on the factory creating a CMessagingEngine.
    auto* impl = static_cast<CMessagingEngine*>(engine);
    // Must succeed before anything is pushed, because from here on the worker is what runs the
    // commands.
    ASSERT_EQ(engine->Initialize(engine_test::OfflineParams()), 0);
    EXPECT_FALSE(engine->HasActiveCall());
    EXPECT_EQ(engine->GetActiveCall(), nullptr);

    // The worker rings and ends calls while another thread keeps reading the current call.
    std::atomic<bool> done{false};
    std::atomic<int> seen{0};
    // Reads in a tight loop to meet the worker at as many points of a call's life as possible.
    // Null is a normal answer between two calls. Each copy is freed by its unique_ptr at the end
    // of the pass.
    std::thread reader([&] {
        while (!done) {
            if (std::unique_ptr<CallInfo> call = engine->GetActiveCall()) {
                if (call->peer == u"caller" && call->callType == 9) ++seen;
            }
        }
    });
    // A command that ignores the handler and runs a function instead. Pushed to the queue, it
    // makes the protocol methods run on the worker thread, where real events would call them, and
    // in the order they were pushed.
    struct Run : CCommand {
        explicit Run(std::function<void()> f) : fn(std::move(f)) {}
        void Execute(ICommandHandler*) override { fn(); }
        std::function<void()> fn;
    };
    CMessagingProtocol& protocol = impl->GetProtocol();
    // Each round logs one line for the ring and one for the end, so 300 rounds give 600. Ringing
    // and ending alternate, so every ring finds no call in progress.
    for (int i = 0; i < 300; ++i) {
        protocol.Push(new Run([&] { protocol.OnIncomingCall(9, u"caller"); }));
        protocol.Push(new Run([&] { protocol.EndCurrentCall(); }));
    }
    // One more ring without an end leaves a call open for the checks below and brings the count to
    // 601.
    protocol.Push(new Run([&] { protocol.OnIncomingCall(9, u"caller"); }));
    // Push returns before the worker has run the command, so the test waits for the 601st line.
    // Without the wait the copy below might be taken between two calls and be null.
    ASSERT_TRUE(WaitUntil([&] { return callback.Count() == 601; }));
    // Taken while the call is open and kept across its end, so the later check of the peer reads
    // it after the engine's own record is gone.
    std::unique_ptr<CallInfo> copy = engine->GetActiveCall();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->state, CALL_INCOMING);
    protocol.Push(new Run([&] { protocol.EndCurrentCall(); }));
    // The end of the call is the 602nd line. Only after it can the engine be expected to report no
    // active call.
    ASSERT_TRUE(WaitUntil([&] { return callback.Count() == 602; }));
    // Set before the join, as the reader leaves its loop only when it sees this flag. The reader
    // must be gone before Shutdown and delete, because it calls into the engine on every pass.
    done = true;
    reader.join();
    // The final line carries the same type and caller as the ring, so the details were still there
    // when the end was reported.
    EXPECT_EQ(callback.Calls().back(), "CallState 9 caller 3");
    EXPECT_EQ(engine->GetActiveCall(), nullptr);
    EXPECT_FALSE(engine->HasActiveCall());
    EXPECT_EQ(copy->peer, u"caller");  // the copy outlives the record
    // The worker is stopped first, and then the engine it works on is deleted.
    engine->Shutdown();
    delete engine;
}
