import { mountPage } from "../common/mountPage";
import { NotFoundPage } from "../common/NotFoundPage";
import { HomePage } from "./HomePage";
import { isHomePath } from "./route";

mountPage(isHomePath(window.location.pathname) ? <HomePage /> : <NotFoundPage />);
