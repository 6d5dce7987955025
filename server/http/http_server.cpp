#include "server/http/http_server.h"

#include "server/common/log.h"
#include "server/http/answer.h"
#include "server/http/router.h"

#include <httplib.h>

#include <fstream>
#include <stdexcept>

namespace kavrel::server {

namespace {

std::string textForStatus(int status) {
    switch (status) {
    case 400:
        return kTextBadRequest;
    case 404:
        return kTextNotFound;
    case 405:
        return kTextMethodNotAllowed;
    case 413:
        return kTextPayloadTooLarge;
    case 414:
        return "Adresse zu lang";
    case 416:
        return "Ungültiger Bereich";
    default:
        return status >= 500 ? kTextInternalError : "Anfrage abgelehnt";
    }
}

std::optional<Method> methodOf(const std::string& name) {
    if (name == "GET" || name == "HEAD")
        return Method::Get;
    if (name == "POST")
        return Method::Post;
    if (name == "PUT")
        return Method::Put;
    if (name == "PATCH")
        return Method::Patch;
    if (name == "DELETE")
        return Method::Delete;
    return std::nullopt;
}

// Request paths go to the log only with control characters blanked out.
std::string printable(std::string_view text) {
    std::string result(text.substr(0, 200));
    for (auto& character : result)
        if (static_cast<unsigned char>(character) < 0x20 || character == 0x7f)
            character = '?';
    return result;
}

void writeError(httplib::Response& response, const ApiError& error) {
    response.status = error.status;
    response.set_content(errorBody(error), "application/json");
}

void writeAnswer(httplib::Response& response, const Answer& answer) {
    for (const auto& [name, value] : answer.headers())
        response.set_header(name, value);
    const auto& path = answer.filePath();
    if (!path) {
        response.status = answer.status();
        response.set_content(answer.body(), answer.contentType().c_str());
        return;
    }
    auto stream = std::make_shared<std::ifstream>(*path, std::ios::binary);
    std::error_code error;
    const auto size = std::filesystem::file_size(*path, error);
    if (!*stream || error) {
        writeError(response, ApiError::notFound());
        return;
    }
    response.status = answer.status();
    response.set_content_provider(static_cast<std::size_t>(size), answer.contentType().c_str(),
        [stream](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            std::vector<char> buffer(std::min<std::size_t>(length, 64 * 1024));
            stream->seekg(static_cast<std::streamoff>(offset));
            stream->read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            const auto count = stream->gcount();
            if (count <= 0)
                return false;
            return sink.write(buffer.data(), static_cast<std::size_t>(count));
        });
}

} // namespace

struct HttpServer::Impl {
    httplib::Server server;
};

HttpServer::HttpServer(const Router& router, HttpSettings settings) : m_impl(std::make_unique<Impl>()) {
    auto& server = m_impl->server;
    const auto threads = settings.workerThreads;
    server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    server.set_tcp_nodelay(true);
    server.set_keep_alive_max_count(settings.keepAliveMaxRequests);
    server.set_payload_max_length(settings.payloadMaxBytes);

    // Called for every answer of status 400 or more: answers of the router already carry their
    // JSON body; httplib's own refusals (malformed request, payload too large...) get one here.
    server.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& response) {
        if (!response.body.empty() || response.has_header("Content-Length"))
            return httplib::Server::HandlerResponse::Unhandled;
        writeError(response, ApiError{response.status, {textForStatus(response.status)}});
        return httplib::Server::HandlerResponse::Handled;
    }));
    server.set_exception_handler([](const httplib::Request& request, httplib::Response& response, std::exception_ptr) {
        logLine("error: " + request.method + " " + printable(request.path) + ": unexpected failure in the HTTP layer");
        writeError(response, ApiError::internal());
    });

    auto dispatch = [&router](const httplib::Request& request, httplib::Response& response) {
        const auto method = methodOf(request.method);
        if (!method) {
            writeError(response, ApiError{405, {kTextMethodNotAllowed}});
            return;
        }
        try {
            writeAnswer(response, router.dispatch(*method, request.path, request));
        } catch (const std::exception& error) {
            logLine("error: " + request.method + " " + printable(request.path) + ": " + error.what());
            writeError(response, ApiError::internal());
        } catch (...) {
            logLine("error: " + request.method + " " + printable(request.path) + ": unknown exception");
            writeError(response, ApiError::internal());
        }
    };
    server.Get(".*", dispatch);
    server.Post(".*", dispatch);
    server.Put(".*", dispatch);
    server.Patch(".*", dispatch);
    server.Delete(".*", dispatch);
}

HttpServer::~HttpServer() = default;

int HttpServer::bind(const std::string& host, int port) {
    auto& server = m_impl->server;
    if (port == 0) {
        const int bound = server.bind_to_any_port(host);
        if (bound <= 0)
            throw std::runtime_error("cannot listen on " + host + ":0");
        return bound;
    }
    if (!server.bind_to_port(host, port))
        throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port));
    return port;
}

void HttpServer::run() {
    m_impl->server.listen_after_bind();
}

void HttpServer::stop() {
    m_impl->server.stop();
}

bool HttpServer::isRunning() const {
    return m_impl->server.is_running();
}

} // namespace kavrel::server
